// The operations of the firmware transfer engine: reading the file and building the records.

#include "firmware_image.h"
#include "firmware_record_builder.h"
#include "log_file_access.h"
#include "outside_text.h"
#include "telbus_fw_manager.h"
#include "telbus_packet_record.h"
#include "telbus_table_record.h"
#include "tree_model.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

// Reads the whole file named in the write settings into content. It fails with a message in error
// if the name is empty, the file can't be opened, the file is larger than MaxFileSize, or fewer
// bytes arrive than the file's size; error is only written on failure.
bool TelbusFWManager::readFile(QByteArray *content, QString *error) const
{
    QFile file(m_write.fileName);
    if (m_write.fileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *error = tr("Can't open file %1").arg(OutsideText::escaped(m_write.fileName));
        return false;
    }
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > MaxFileSize) {
        *error = tr("File %1 is too large (%2 bytes, at most %3)")
                     .arg(OutsideText::escaped(m_write.fileName))
                     .arg(file.size())
                     .arg(MaxFileSize);
        return false;
    }
    *content = file.readAll();
    // A short read, such as from a file that shrank while open, is refused, so a partial image is
    // never sent.
    if (content->size() != file.size()) {
        *error = tr("Can't read file %1").arg(OutsideText::escaped(m_write.fileName));
        return false;
    }
    return true;
}

// Checks the half-open range [baseAddress, end), where FirmwareImage::writeEnd gives end from the
// size, block size and padding. An end of exactly 0x100000000 still passes; one byte more fails.
bool TelbusFWManager::checkFits(qint64 fileSize, bool padded, QString *error) const
{
    const quint64 start = quint64(m_write.baseAddress);
    const quint64 end = FirmwareImage::writeEnd(fileSize, m_write.blockSize, m_write.baseAddress, padded);
    if (end > 0x100000000ull) {
        *error = tr("The write from 0x%1 of %2 bytes passes the end of the address space")
                     .arg(start, 8, 16, QLatin1Char('0'))
                     .arg(end - start);
        return false;
    }
    // With a memory block set, both ends of the write must lie inside [memoryAddress,
    // memoryAddress + memorySize).
    if (m_write.hasMemoryBlock) {
        const quint64 memStart = m_write.memoryAddress;
        const quint64 memEnd = memStart + m_write.memorySize;
        if (start < memStart || end > memEnd) {
            *error = tr("The write 0x%1-0x%2 does not fit memory block %3 (0x%4-0x%5)")
                         .arg(start, 8, 16, QLatin1Char('0'))
                         .arg(end, 8, 16, QLatin1Char('0'))
                         .arg(OutsideText::escaped(m_write.memoryName))
                         .arg(memStart, 8, 16, QLatin1Char('0'))
                         .arg(memEnd, 8, 16, QLatin1Char('0'));
            return false;
        }
    }
    return true;
}

bool TelbusFWManager::sendErase()
{
    QByteArray content;
    QString error;
    // The unpadded end is checked here, because the erase covers only the file's own length.
    if (!readFile(&content, &error) || !checkFits(content.size(), false, &error)) {
        reportFailure(error);
        return false;
    }
    const FirmwareRecordBuilder builder(m_tree, m_device);
    // Field 0 holds the base address and field 1 the file length in bytes.
    const auto rec =
        builder.build(EraseId, 8, false,
                      {{0, QVariant(m_write.baseAddress)}, {1, QVariant(quint32(content.size()))}}, &error);
    if (!rec) {
        reportFailure(error);
        return false;
    }
    Built built;
    built.records.append({rec});
    startOperation(Operation::Erase, built, m_write.eraseTimeMs, m_write.addressField);
    return true;
}

bool TelbusFWManager::sendBlocks()
{
    // A block size of 64 uses the fixed Write64 record; any other size goes through the configured
    // write command and per-block temp files.
    return m_write.blockSize == 64 ? sendBlocks64() : sendBlocksViaTempFiles();
}

bool TelbusFWManager::buildBlocks64(Built *out, QString *error) const
{
    QByteArray content;
    if (!readFile(&content, error))
        return false;
    // Zero blocks means there is nothing to send, so the file is refused as empty.
    const int n = FirmwareImage::blockCount(content.size(), 64);
    if (n == 0) {
        *error = tr("File %1 is empty: nothing to transmit").arg(OutsideText::escaped(m_write.fileName));
        return false;
    }
    // firstBlock lets a transfer resume part way through; it must name a block inside the file.
    if (m_write.firstBlock >= n) {
        *error = tr("Block %1 lies past the end of file %2 (%3 blocks)")
                     .arg(m_write.firstBlock)
                     .arg(OutsideText::escaped(m_write.fileName))
                     .arg(n);
        return false;
    }
    // Checked with padding, since split is also called with padding on and the last block is sent
    // at full size.
    if (!checkFits(content.size(), true, error))
        return false;
    const FirmwareRecordBuilder builder(m_tree, m_device);
    const QList<FirmwareBlock> blocks =
        FirmwareImage::split(content, 64, m_write.baseAddress, m_write.firstBlock, true);
    for (const FirmwareBlock &b : blocks) {
        const auto rec =
            builder.build(Write64Id, 68, false, {{0, QVariant(b.address)}, {1, QVariant(b.bytes)}}, error);
        if (!rec)
            return false;
        // Records are appended in block order, which is the order they are sent; on failure the
        // caller discards the partial list.
        out->records.append({rec});
    }
    return true;
}

bool TelbusFWManager::buildBlocksViaTempFiles(Built *out, QString *error) const
{
    const FirmwareWriteSettings &w = m_write;
    if (!w.writeCommand) {
        *error = tr("Write memory command not found.");
        return false;
    }
    // Block data plus the command's own DataLen must fit a 16-bit length. For example, with
    // DataLen 16, a block size of 65519 gives 65535 and passes, while 65520 fails. The quint64
    // cast keeps the sum from overflowing int.
    if (w.blockSize <= 0 || quint64(w.blockSize) + w.writeCommand->DataLen > 0xFFFF) {
        *error = tr("Block size %1 leaves no room in one message").arg(w.blockSize);
        return false;
    }
    QByteArray content;
    if (!readFile(&content, error))
        return false;
    const int n = FirmwareImage::blockCount(content.size(), w.blockSize);
    if (n == 0) {
        *error = tr("File %1 is empty: nothing to transmit").arg(OutsideText::escaped(w.fileName));
        return false;
    }
    if (w.firstBlock >= n) {
        *error = tr("Block %1 lies past the end of file %2 (%3 blocks)")
                     .arg(w.firstBlock)
                     .arg(OutsideText::escaped(w.fileName))
                     .arg(n);
        return false;
    }
    if (!checkFits(content.size(), false, error))
        return false;
    const FirmwareRecordBuilder builder(m_tree, m_device);
    // Only the file's own name, without its folder, goes into the temp file names.
    const QString fileName = QFileInfo(w.fileName).fileName();
    const auto blocks = FirmwareImage::split(content, w.blockSize, w.baseAddress, w.firstBlock, false);
    QString renamed; // the first block file that went under another name, and why
    int renamedCount = 0;
    for (const FirmwareBlock &b : blocks) {
        const QString path =
            FirmwareImage::tempFileName(m_tempPrefix, b.number, b.address, b.payloadSize, fileName);
        // Always a new file: a link put at a coming block's name would have its target emptied
        // and written, and a pipe would block the window.
        QFile file;
        // createNew may place the file under another name; made.paths.first() is the path actually
        // used, and made.notFirst says why.
        const LogFileAccess::NewFiles made = LogFileAccess::createNew(file, path);
        if (!made.ok()) {
            *error = tr("Can't create file %1").arg(OutsideText::escaped(path));
            return false;
        }
        // The path is recorded before the write, so a failed write still passes this file to
        // reportFailure along with the earlier ones.
        out->tempFiles.append(made.paths.first());
        if (file.write(b.bytes) != b.bytes.size() || !file.flush()) {
            *error = tr("Can't create file %1").arg(OutsideText::escaped(made.paths.first()));
            return false;
        }
        file.close();
        // Every renamed block is counted, but only the first one's path and reason are kept for
        // the single warning.
        if (!made.notFirst.isEmpty() && renamedCount++ == 0)
            renamed = QStringLiteral("%1: %2").arg(OutsideText::escaped(made.paths.first()),
                                                   OutsideText::escaped(made.notFirst));
        // The block's bytes themselves, not the temp file's path: the encoder opens no path, so
        // that a description's own file defaults can never send a local file.
        const QMap<int, QVariant> values = {{w.addressField, QVariant(b.address)},
                                            {w.sizeField, QVariant(quint32(b.payloadSize))},
                                            {w.dataField, QVariant(b.bytes)}};
        const auto rec = builder.build(quint16(w.writeCommand->PacId), 0, true, values, error);
        if (!rec)
            return false;
        out->records.append({rec});
    }
    // One summary warning replaces one per block.
    if (renamedCount > 0)
        qWarning().noquote()
            << tr("%1 block files written under other names, the first to %2").arg(renamedCount).arg(renamed);
    return true;
}

bool TelbusFWManager::sendBlocks64()
{
    Built built;
    QString error;
    // On failure the partly built records are dropped and never sent.
    if (!buildBlocks64(&built, &error)) {
        reportFailure(error);
        return false;
    }
    startOperation(Operation::Write64, built, m_write.writePeriodMs, m_write.addressField);
    return true;
}

bool TelbusFWManager::sendBlocksViaTempFiles()
{
    Built built;
    QString error;
    if (!buildBlocksViaTempFiles(&built, &error)) {
        // Any temp files made before the failure go along with the error.
        reportFailure(error, built.tempFiles);
        return false;
    }
    startOperation(Operation::WriteCommand, built, m_write.writePeriodMs, m_write.addressField);
    return true;
}

bool TelbusFWManager::startWrite()
{
    // Only an idle manager starts a write; a second start during a transfer returns false and
    // changes nothing.
    if (m_state != WriteState::Idle)
        return false;
    if (!sendBlocks())
        return false;
    // A transfer that already ended within the call leaves the button as it was.
    if (m_operation != Operation::None)
        setWriteState(WriteState::Sending);
    return true;
}

bool TelbusFWManager::sendBootMode()
{
    QString error;
    const FirmwareRecordBuilder builder(m_tree, m_device);
    const auto rec = builder.build(BootId, 0, false, {}, &error);
    if (!rec) {
        reportFailure(error);
        return false;
    }
    Built built;
    built.records.append({rec});
    // After startOperation has taken the record, the timer, head record and pending list are
    // cleared at once, and the state returns to Idle.
    startOperation(Operation::Boot, built, BootPeriodMs, m_write.addressField);
    // Sent exactly once: nothing waits for an acknowledgement.
    m_timer.stop();
    retireHead();
    m_pending.clear();
    m_operation = Operation::None;
    setWriteState(WriteState::Idle);
    return true;
}

bool TelbusFWManager::sendFirmwareUpdate()
{
    const FirmwareUpdateSettings &u = m_update;
    QString error;
    if (!u.updateCommand) {
        reportFailure(tr("firmware address field not found"));
        return false;
    }
    // The address, size and checksum come from the update settings; the builder places each one in
    // its configured field.
    const QMap<int, QVariant> values = {{u.addressField, QVariant(u.address)},
                                        {u.sizeField, QVariant(u.size)},
                                        {u.checksumField, QVariant(u.checksum)}};
    const FirmwareRecordBuilder builder(m_tree, m_device);
    const auto rec = builder.build(quint16(u.updateCommand->PacId), 0, true, values, &error);
    if (!rec) {
        reportFailure(error);
        return false;
    }
    Built built;
    built.records.append({rec});
    // The acknowledgement is matched on ackField rather than the address field, and resent at
    // m_updatePeriod.
    startOperation(Operation::Update, built, m_updatePeriod, u.ackField);
    return true;
}
