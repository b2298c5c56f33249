#pragma once

#include "firmware_settings.h"

#include <QCoreApplication>
#include <QSharedPointer>
#include <QString>

class TelbusPacketRecord;

// The firmware manager dialog's checks, as plain functions over what the operator typed and
// chose: each reads its values into the settings, and the first failure ends it with its text.
class FirmwareSettingsCheck
{
    Q_DECLARE_TR_FUNCTIONS(TelbusFWManager) // texts of the firmware manager

public:
    struct WriteInputs
    {
        QSharedPointer<TelbusPacketRecord> writeCommand;
        int addressIndex = -1; // positions in the field lists: the field ids
        int sizeIndex = -1;
        int dataIndex = -1;
        QString fileName;
        QString blockSize;
        QString writePeriod;
        QString eraseSeconds;
        QString firstBlock;
        QString baseAddress;
        bool deleteTempFiles = true;
        bool hasMemoryBlock = false;
        QString memoryName;
        quint32 memoryAddress = 0;
        quint32 memorySize = 0;
    };
    struct UpdateInputs
    {
        QSharedPointer<TelbusPacketRecord> updateCommand;
        int addressIndex = -1;
        int sizeIndex = -1;
        int checksumIndex = -1;
        QString address;
        QString size;
        QString checksum;
        // The write command's address field must be there too.
        QSharedPointer<TelbusPacketRecord> writeCommand;
        int writeAddressIndex = -1;
    };

    static bool checkWrite(const WriteInputs &in, FirmwareWriteSettings *out, QString *error);
    static bool checkUpdate(const UpdateInputs &in, FirmwareUpdateSettings *out, QString *error);

    // Numbers as typed: with C prefixes (0x hexadecimal, leading 0 octal) or decimal only.
    static bool parseUnsigned(const QString &text, bool cPrefixes, quint64 max, quint64 *value);
    static bool parseSigned(const QString &text, qint64 min, qint64 max, qint64 *value);
    // The field of that id in the command, or -1.
    static int fieldAt(const QSharedPointer<TelbusPacketRecord> &command, int index);
};
