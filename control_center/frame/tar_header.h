#pragma once

#include <QByteArray>
#include <QString>

// One 512-byte ustar header block: built for a regular file, or read and checked. Plain
// functions over bytes.
class TarHeader
{
public:
    static constexpr int BlockSize = 512;
    static constexpr int NameSize = 100;

    QByteArray name; // the full name (prefix and name joined), as bytes
    qint64 size = 0;
    char type = '0';

    // The header of a regular file; empty when the name does not fit the 100-byte name field or
    // the size or time do not fit their fields.
    static QByteArray build(const QByteArray &name, qint64 size, qint64 mtime);
    // Reads a header block. False, with *error saying why, when it is not a ustar header, its
    // checksum does not match, or its size is not an octal number.
    static bool parse(const QByteArray &block, TarHeader *out, QString *error);
    static bool isZeroBlock(const QByteArray &block);
    // The bytes of padding after size bytes of data.
    static qint64 padding(qint64 size) { return (BlockSize - size % BlockSize) % BlockSize; }
};
