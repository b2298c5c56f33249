#pragma once

#include <QObject>
#include <QString>

// One satellite of the orbital-element folder: its name and the URL its elements come from
// (empty until the URL list names it).
class SatTleConfig : public QObject
{
    Q_OBJECT

public:
    SatTleConfig(const QString &name, const QString &url) : name(name), url(url) {}

    QString name;
    QString url;
};
