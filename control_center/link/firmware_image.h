#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One block of a memory image as it goes to the unit.
struct FirmwareBlock
{
    int number = 0;      // position of the block in the whole image
    quint32 address = 0; // unit memory address of its first byte
    QByteArray bytes;    // its bytes (zero-padded to 64 in 64-byte mode)
    int payloadSize = 0; // bytes of the file it carries (the rest is padding)
};

// Plain functions over a memory image: its checksum and its split into blocks.
class FirmwareImage
{
public:
    // Blocks above this count cannot be numbered by the 16-bit first block setting.
    static constexpr int MaxFirstBlock = 0xFFFF;

    // CRC-32/ISO-HDLC (zlib's crc32): reflected polynomial 0xEDB88320, initial and final
    // complement; 0 for no bytes.
    static quint32 crc32(const QByteArray &bytes);

    // Number of blocks of `size` bytes needed for `total` bytes (rounded up); blockSize > 0.
    static int blockCount(qint64 total, int blockSize);

    // The blocks from `first` on. In 64-byte mode the last block is padded with zeros; otherwise
    // it holds what remains. Addresses are base + offset; the caller checks that they do not
    // pass the end of the 32-bit space. Empty for blockSize <= 0 or first past the end.
    static QList<FirmwareBlock> split(const QByteArray &content, int blockSize, quint32 base, int first,
                                      bool padLastBlock);

    // The temp file of one block: prefix, "_b<block>_a0x<address, 8 hex>_s<size>_<file name>".
    // The prefix is put in front unchanged (a folder when it ends in '/'); the file name is
    // reduced to letters, digits, '-', '_' and '.' so it never names another folder.
    static QString tempFileName(const QString &prefix, int block, quint32 address, int size,
                                const QString &fileName);
    static QString safeFileName(const QString &fileName);

    // Highest address (exclusive) that the blocks from `first` on write, as a 64-bit number.
    static quint64 writeEnd(qint64 fileSize, int blockSize, quint32 base, bool padLastBlock);
};
