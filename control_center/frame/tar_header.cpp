/*
 * Builds and reads 512-byte tar header blocks in ustar layout. build fills in the fields of a
 * regular file and writes the checksum last. parse checks the magic, the checksum and the size
 * before it takes the name and type. putOctal writes the octal fields and readOctal reads them.
 * checksums serves both directions, so a block made by build passes parse's checksum test.
 */
#include "tar_header.h"

#include <QObject>

#include <limits>

namespace {

// Writes value as zero-padded octal followed by a NUL. For example, size 1000 with 11 digits
// becomes "00000001750" at 124 and a NUL at 135. rightJustified never shortens the text, so
// callers must keep value within digits octal digits.
void putOctal(QByteArray &block, int offset, int digits, qint64 value)
{
    const QByteArray text = QByteArray::number(value, 8).rightJustified(digits, '0');
    block.replace(offset, digits, text);
    block[offset + digits] = '\0';
}

// Accepts leading spaces, then octal digits, then only spaces or NULs. Any other byte, a value
// past qint64, or a field without digits gives false.
bool readOctal(const QByteArray &block, int offset, int length, qint64 *value)
{
    qint64 v = 0;
    bool any = false;
    int i = offset;
    const int end = offset + length;
    while (i < end && block[i] == ' ')
        ++i;
    for (; i < end && block[i] >= '0' && block[i] <= '7'; ++i) {
        // Stops before v * 8 could pass the qint64 maximum.
        if (v > (std::numeric_limits<qint64>::max() >> 3))
            return false;
        v = v * 8 + (block[i] - '0');
        any = true;
    }
    for (; i < end; ++i)
        if (block[i] != ' ' && block[i] != '\0')
            return false;
    *value = v;
    return any;
}

// The checksum field (148 to 155) counts as eight spaces, so whatever it holds does not change the
// sum. Both the unsigned and the signed-char sums are returned, and parse accepts either one.
void checksums(const QByteArray &block, qint64 *unsignedSum, qint64 *signedSum)
{
    qint64 u = 0, s = 0;
    for (int i = 0; i < TarHeader::BlockSize; ++i) {
        const bool inField = i >= 148 && i < 156;
        u += inField ? ' ' : uchar(block[i]);
        s += inField ? ' ' : qint64(static_cast<signed char>(block[i]));
    }
    *unsignedSum = u;
    *signedSum = s;
}

} // namespace

QByteArray TarHeader::build(const QByteArray &name, qint64 size, qint64 mtime)
{
    // 077777777777 is the largest value that 11 octal digits hold, the width putOctal uses for
    // size and mtime.
    if (name.isEmpty() || name.size() > NameSize || name.contains('\0') || size < 0 ||
        size > 077777777777LL || mtime < 0 || mtime > 077777777777LL)
        return QByteArray();
    QByteArray block(BlockSize, '\0');
    block.replace(0, name.size(), name);
    block.replace(100, 8, QByteArray("0000644", 8));
    block.replace(108, 8, QByteArray("0601751", 8));
    block.replace(116, 8, QByteArray("0601001", 8));
    putOctal(block, 124, 11, size);
    putOctal(block, 136, 11, mtime);
    block[156] = '0';
    block.replace(257, 8, QByteArray("ustar  ", 8));
    block.replace(265, 6, QByteArray("DUMMY0"));
    // The checksum comes after every other field is written. Six octal digits are enough: the sum
    // is at most 512 * 255 = 130560, which is 0377000.
    qint64 sum = 0, unused = 0;
    checksums(block, &sum, &unused);
    putOctal(block, 148, 6, sum);
    block[155] = ' ';
    return block;
}

// An empty array has no non-zero byte and so also counts as a zero block.
bool TarHeader::isZeroBlock(const QByteArray &block)
{
    for (const char c : block)
        if (c != '\0')
            return false;
    return true;
}

bool TarHeader::parse(const QByteArray &block, TarHeader *out, QString *error)
{
    // Comparing only five bytes accepts both the "ustar\0" and the "ustar " magic; build writes
    // the second.
    if (block.size() != BlockSize || block.mid(257, 5) != "ustar") {
        *error = QObject::tr("not a tar archive");
        return false;
    }
    qint64 stored = 0, u = 0, s = 0;
    checksums(block, &u, &s);
    if (!readOctal(block, 148, 8, &stored) || (stored != u && stored != s)) {
        *error = QObject::tr("header checksum does not match");
        return false;
    }
    TarHeader h;
    if (!readOctal(block, 124, 12, &h.size)) {
        *error = QObject::tr("size is not a number");
        return false;
    }
    // The name runs up to its first NUL, or takes all 100 bytes when it has none.
    QByteArray name = block.left(NameSize);
    name.truncate(name.indexOf('\0') < 0 ? NameSize : name.indexOf('\0'));
    // The POSIX form may keep the start of a long name in the prefix field.
    if (block.mid(257, 6) == QByteArray("ustar\0", 6)) {
        // Only the "ustar\0" form is read for a prefix. The block build writes has a space at 262,
        // so its bytes from 345 on are never taken as a prefix.
        QByteArray prefix = block.mid(345, 155);
        prefix.truncate(prefix.indexOf('\0') < 0 ? 155 : prefix.indexOf('\0'));
        if (!prefix.isEmpty())
            name = prefix + '/' + name;
    }
    h.name = name;
    h.type = block[156];
    *out = h;
    return true;
}
