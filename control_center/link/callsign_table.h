#pragma once

#include <QStringList>

class QTableWidget;

// The callsign chooser's one-column table: a checked row per callsign, in the order given (the
// scan gives the latest found first), and the callsigns still checked when it is accepted.
class CallsignTable
{
public:
    static void fill(QTableWidget *table, const QStringList &callsigns);
    static QStringList chosen(const QTableWidget *table);
};
