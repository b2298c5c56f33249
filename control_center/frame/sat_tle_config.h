#pragma once

#include <QObject>
#include <QString>

// One satellite of the orbital-element folder: its name and the URL its elements come from
// (empty until the URL list names it).
class SatTleConfig : public QObject
{
    Q_OBJECT

public:
    SatTleConfig(const QString &name, const QString &url, bool inFolder = false)
        : name(name), url(url), inFolder(inFolder)
    {
    }

    QString name;
    QString url;
    // Found by the folder scan: its name came from the folder's listing, so its file keeps it.
    bool inFolder = false;
};
