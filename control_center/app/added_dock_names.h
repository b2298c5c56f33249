#pragma once

#include <QString>
#include <QStringList>

// Names of added queue and schedule docks: "<title>.<N>", N above every live added dock's number.
class AddedDockNames
{
public:
    // `liveNames`: the object names of the added docks still open.
    static int nextNumber(const QStringList &liveNames);
    static QString name(const QString &title, int number)
    {
        return QStringLiteral("%1.%2").arg(title).arg(number);
    }
};
