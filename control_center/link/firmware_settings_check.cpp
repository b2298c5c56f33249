/*
 * Turns the firmware dialog's typed texts and chosen field ids into write or update settings. Each
 * check runs its values in a fixed order through parseUnsigned, parseSigned or fieldAt with
 * explicit limits and stops at the first failure with a translated text.
 */
#include "firmware_settings_check.h"

#include "firmware_image.h"
#include "telbus_fw_manager.h"
#include "telbus_packet_record.h"

#include <QCoreApplication>

#include <limits>

namespace {
// Periods and erase times must fit an int of milliseconds, the type of a Qt timer interval.
constexpr quint64 MaxTimerMs = quint64(std::numeric_limits<int>::max());
} // namespace

bool FirmwareSettingsCheck::parseUnsigned(const QString &text, bool cPrefixes, quint64 max, quint64 *value)
{
    const QString t = text.trimmed();
    // Signs are refused outright; with cPrefixes '0x10' reads 16 and '010' reads 8, otherwise
    // '010' reads 10 and '0x10' fails.
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')))
        return false;
    bool ok = false;
    const quint64 v = t.toULongLong(&ok, cPrefixes ? 0 : 10);
    if (!ok || v > max)
        return false;
    *value = v;
    return true;
}

bool FirmwareSettingsCheck::parseSigned(const QString &text, qint64 min, qint64 max, qint64 *value)
{
    bool ok = false;
    // Base 0 as well, and a minus sign is allowed: the caller's range decides.
    const qint64 v = text.trimmed().toLongLong(&ok, 0);
    if (!ok || v < min || v > max)
        return false;
    *value = v;
    return true;
}

int FirmwareSettingsCheck::fieldAt(const QSharedPointer<TelbusPacketRecord> &command, int index)
{
    // The id doubles as the field's index and comes back unchanged when the command has a field
    // there; a null command or negative id gives -1.
    if (!command || index < 0 || !command->field(index))
        return -1;
    return index;
}

bool FirmwareSettingsCheck::checkWrite(const WriteInputs &in, FirmwareWriteSettings *out, QString *error)
{
    // Fixed texts go through fail; texts with a number use tr and arg.
    const auto fail = [error](const char *text) {
        *error = QCoreApplication::translate("TelbusFWManager", text); // marked where written
        return false;
    };
    if (!in.writeCommand)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Write memory command not found."));
    // Out is filled as each check passes, so after a failure it holds the values read before it.
    out->writeCommand = in.writeCommand;
    if ((out->addressField = fieldAt(in.writeCommand, in.addressIndex)) < 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Address field not found."));
    if ((out->sizeField = fieldAt(in.writeCommand, in.sizeIndex)) < 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Size field not found."));
    if ((out->dataField = fieldAt(in.writeCommand, in.dataIndex)) < 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Data field not found."));
    out->fileName = in.fileName;
    if (in.fileName.isEmpty())
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "File not found."));

    qint64 blockSize = 0;
    // A negative size parses here and gets the range text below; only non-numbers or values beyond
    // 32 bits get the format text.
    if (!parseSigned(in.blockSize, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(),
                     &blockSize))
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Wrong block size format."));
    out->blockSize = int(blockSize);
    // 64-byte blocks go in their own message; any other size with the write command's fixed part.
    const qint64 room = blockSize == 64 ? 64 : 0xFFFF - qint64(in.writeCommand->DataLen);
    if (blockSize <= 0 || blockSize > room) {
        *error = tr("Block size must be between 1 and %1 bytes.").arg(qMax<qint64>(0, room));
        return false;
    }

    quint64 v = 0;
    // Held to the int range after parsing, so 3000000000 fails though it fits 32 bits.
    if (!parseUnsigned(in.writePeriod, false, 0xFFFFFFFFull, &v) || v > MaxTimerMs)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Wrong write cmd period input."));
    if (v < TelbusFWManager::MinPeriodMs) {
        *error = tr("Repeat time must be at least %1 ms.").arg(TelbusFWManager::MinPeriodMs);
        return false;
    }
    out->writePeriodMs = quint32(v);

    // The product is taken in 64 bits, so it cannot wrap; 2147483 s is the largest erase time that
    // passes.
    if (!parseUnsigned(in.eraseSeconds, false, 0xFFFFFFFFull, &v) || v * 1000 > MaxTimerMs)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Wrong erase timer input."));
    if (v == 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Erase time must be at least 1 s."));
    out->eraseTimeMs = quint32(v * 1000);

    // Decimal only, at most 65535.
    if (!parseUnsigned(in.firstBlock, false, quint64(FirmwareImage::MaxFirstBlock), &v))
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Wrong block number input."));
    out->firstBlock = int(v);

    if (!parseUnsigned(in.baseAddress, true, 0xFFFFFFFFull, &v))
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Wrong address format."));
    out->baseAddress = quint32(v);

    out->deleteTempFiles = in.deleteTempFiles;
    out->hasMemoryBlock = in.hasMemoryBlock;
    out->memoryName = in.memoryName;
    out->memoryAddress = in.memoryAddress;
    out->memorySize = in.memorySize;
    return true;
}

bool FirmwareSettingsCheck::checkUpdate(const UpdateInputs &in, FirmwareUpdateSettings *out, QString *error)
{
    const auto fail = [error](const char *text) {
        *error = QCoreApplication::translate("TelbusFWManager", text); // marked where written
        return false;
    };
    quint64 v = 0;
    // Address, size and checksum each take any 32-bit value, with C prefixes.
    if (!parseUnsigned(in.address, true, 0xFFFFFFFFull, &v))
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "wrong firmware address format"));
    out->address = quint32(v);
    if (!parseUnsigned(in.size, true, 0xFFFFFFFFull, &v))
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "wrong firmware size format"));
    out->size = quint32(v);
    if (!parseUnsigned(in.checksum, true, 0xFFFFFFFFull, &v))
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "wrong crc32 format"));
    out->checksum = quint32(v);
    out->updateCommand = in.updateCommand;
    if ((out->addressField = fieldAt(in.updateCommand, in.addressIndex)) < 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "firmware address field not found"));
    // The ack id is checked in the write command; a null write command fails here with the write
    // dialog's address text.
    if ((out->ackField = fieldAt(in.writeCommand, in.writeAddressIndex)) < 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "Address field not found."));
    if ((out->sizeField = fieldAt(in.updateCommand, in.sizeIndex)) < 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "firmware size field not found"));
    if ((out->checksumField = fieldAt(in.updateCommand, in.checksumIndex)) < 0)
        return fail(QT_TRANSLATE_NOOP("TelbusFWManager", "checksum address field not found"));
    return true;
}
