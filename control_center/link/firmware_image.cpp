/*
 * Stateless helpers for a memory image: CRC-32 through a table built at compile time, the block
 * count that both split and writeEnd use, and temp file names whose file part goes through
 * safeFileName.
 */
#include "firmware_image.h"

#include <QFileInfo>

#include <array>

namespace {

// Entry i is byte i run through eight shift steps, so crc32 handles one whole byte per lookup.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> CrcTable = makeCrcTable();

} // namespace

quint32 FirmwareImage::crc32(const QByteArray &bytes)
{
    quint32 c = 0xFFFFFFFFu;
    // The low byte of the running value xored with the input byte picks the entry; no bytes skip
    // the loop and give 0.
    for (const char b : bytes)
        c = CrcTable[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

int FirmwareImage::blockCount(qint64 total, int blockSize)
{
    if (blockSize <= 0 || total <= 0)
        return 0;
    // Rounds up: 5000 bytes in 2048-byte blocks give (5000 + 2047) / 2048 = 3.
    return int((total + blockSize - 1) / blockSize);
}

QList<FirmwareBlock> FirmwareImage::split(const QByteArray &content, int blockSize, quint32 base, int first,
                                          bool padLastBlock)
{
    QList<FirmwareBlock> blocks;
    const int n = blockCount(content.size(), blockSize);
    if (first < 0)
        return blocks;
    for (int i = first; i < n; ++i) {
        const qint64 offset = qint64(i) * blockSize;
        FirmwareBlock b;
        b.number = i;
        b.address = quint32(base + quint64(offset));
        // The last block comes out short: 5000 bytes leave 904 for block 2, and payloadSize keeps
        // 904 even after padding.
        b.bytes = content.mid(int(offset), blockSize);
        b.payloadSize = b.bytes.size();
        if (padLastBlock && b.bytes.size() < blockSize)
            b.bytes.append(QByteArray(blockSize - b.bytes.size(), '\0'));
        blocks.append(b);
    }
    return blocks;
}

QString FirmwareImage::safeFileName(const QString &fileName)
{
    // Keeps the last path part only, then swaps every other character: 'a/b c.bin' becomes
    // 'b_c.bin'.
    QString name = QFileInfo(fileName).fileName();
    for (QChar &c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '-' || u == '_' || u == '.';
        if (!ok)
            c = QLatin1Char('_');
    }
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_");
    return name;
}

QString FirmwareImage::tempFileName(const QString &prefix, int block, quint32 address, int size,
                                    const QString &fileName)
{
    // Prefix 'tmp/', block 3, address 0x8000, size 2048 and file 'fw.bin' give
    // 'tmp/_b3_a0x00008000_s2048_fw.bin'.
    return prefix + QStringLiteral("_b%1_a0x%2_s%3_%4")
                        .arg(block)
                        .arg(address, 8, 16, QLatin1Char('0'))
                        .arg(size)
                        .arg(safeFileName(fileName));
}

quint64 FirmwareImage::writeEnd(qint64 fileSize, int blockSize, quint32 base, bool padLastBlock)
{
    // A negative size counts as 0; padded, 5000 bytes in 2048-byte blocks end at base + 6144.
    quint64 size = quint64(qMax<qint64>(0, fileSize));
    if (padLastBlock && blockSize > 0)
        size = quint64(blockCount(fileSize, blockSize)) * quint64(blockSize);
    return quint64(base) + size;
}
