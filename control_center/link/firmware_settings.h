#pragma once

#include <QSharedPointer>
#include <QString>

class TelbusPacketRecord;

// What a memory write (and erase and boot) needs, as the dialog's check read it.
struct FirmwareWriteSettings
{
    QSharedPointer<TelbusPacketRecord> writeCommand; // own copy of the chosen write command
    int addressField = -1;                           // field ids within the write command
    int sizeField = -1;
    int dataField = -1;
    QString fileName;
    int blockSize = 2048;
    quint32 baseAddress = 0;
    int firstBlock = 0;
    quint32 writePeriodMs = 1000;
    quint32 eraseTimeMs = 16000;
    bool deleteTempFiles = true;
    // The chosen memory block: a write must stay inside it.
    bool hasMemoryBlock = false;
    QString memoryName;
    quint32 memoryAddress = 0;
    quint32 memorySize = 0;
};

// What a firmware update needs.
struct FirmwareUpdateSettings
{
    QSharedPointer<TelbusPacketRecord> updateCommand; // own copy of the chosen update command
    int addressField = -1;
    int sizeField = -1;
    int checksumField = -1;
    // The write command's chosen address field: the unit answers with the value under this id.
    int ackField = -1;
    quint32 address = 0;
    quint32 size = 0;
    quint32 checksum = 0;
};
