#pragma once

#include <QObject>
#include <QString>

// How the memory of a device model is written and its firmware updated: the message ids of the
// commands and the names of their fields.
class TelbusMemAccessDesc : public QObject
{
    Q_OBJECT
public:
    explicit TelbusMemAccessDesc(QObject *parent = nullptr) : QObject(parent) {}

    QString DevModel;
    quint32 EnterMemModeCmd = 0;
    quint32 ExitMemModeCmd = 0;
    quint32 WriteMemCmd = 0;
    QString WriteMemAddrFld;
    QString WriteMemSizeFld;
    QString WriteMemDataFld;
    quint32 FWUpdateCmd = 0;
    QString FWUpdAddrFld;
    QString FWUpdSizeFld;
    QString FWUpdCrc32Fld;
    quint32 WriteMemBlockSz = 0;
    quint32 WriteMemPause = 0; // milliseconds
    QString DefaultWriteMem;   // MemName of the default block
};
