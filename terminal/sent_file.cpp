/*
 * Fills the transfer core's file record from a local file and builds the information block sent
 * before the data. open() must succeed first, since infoBlock() reads only that record.
 */
#include "sent_file.h"

#include "transfer_core.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

namespace {
constexpr qint64 kMaxWireSize = 0xFFFFFFFFLL; // positions on the wire have 32 bits
} // namespace

bool SentFile::open(const QString &path, QString &why)
{
    if (path.contains(QLatin1String("../"))) {
        why = QStringLiteral("security violation: not allowed to upload from %1").arg(path);
        return false;
    }
    const QFileInfo fi(path);
    if (fi.isDir()) {
        why = QStringLiteral("wcs: is not a file: %1").arg(path);
        return false;
    }
    if (fi.size() > kMaxWireSize) {
        why = QStringLiteral("file too large for the protocol: %1").arg(path);
        return false;
    }
    TransferCore::FileRecord &rec = m_core.rec;
    rec.file.setFileName(path);
    if (!rec.file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    rec.name = fi.fileName();
    // Something that is neither a folder nor a regular file reports a size of 2000000000.
    rec.size = fi.isFile() ? fi.size() : 2000000000;
    rec.mtime = fi.lastModified().toSecsSinceEpoch();
    const QFile::Permissions p = fi.permissions();
    // The type bits are set first; the loop then shifts 0400 right by the permission's index, so
    // ExeOther gives 01 and rw-r--r-- gives 0100644.
    uint mode = fi.isFile() ? 0100000 : 0010000;
    const QFile::Permission bits[9] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                       QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                       QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
    for (int i = 0; i < 9; ++i)
        if (p & bits[i])
            mode |= 0400u >> i;
    rec.mode = int(mode);
    rec.bytesSent = 0;
    rec.startOffset = 0;
    return true;
}

QByteArray SentFile::infoBlock(bool ymodem) const
{
    const TransferCore::FileRecord &rec = m_core.rec;
    // At most 900 name bytes, so that the name and the text still fit a 1024-byte block.
    QByteArray name = rec.name.toUtf8().left(900);
    QByteArray b = name;
    b.append('\0');
    // With an empty name the block holds only its two NULs.
    if (!name.isEmpty()) {
        char text[96];
        // The fields are the size, the octal time and mode, 0, one file left, and the size again
        // as bytes left.
        std::snprintf(text, sizeof text, "%lld %llo %o 0 1 %lld", static_cast<long long>(rec.size),
                      static_cast<unsigned long long>(qMax<qint64>(0, rec.mtime)), unsigned(rec.mode),
                      static_cast<long long>(rec.size));
        b.append(text);
    }
    b.append('\0');
    if (!ymodem)
        return b;
    const int used = b.size();
    const int blockSize = used <= 128 ? 128 : 1024;
    b.append(QByteArray(blockSize - used, '\0'));
    // Only when bytes 126 and 127 are still free. They take (size + 127) shifted right by 15 and
    // by 7: a size of 1000 gives 0 and 8.
    if (blockSize == 128 && used <= 125) {
        b[126] = char((rec.size + 127) >> 15);
        b[127] = char((rec.size + 127) >> 7);
    }
    return b;
}
