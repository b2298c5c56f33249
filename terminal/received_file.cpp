#include "received_file.h"

#include "transfer_core.h"
#include "zmodem_crc.h"
#include "zmodem_protocol.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Zm;

namespace {
constexpr qint64 kMaxWireSize = 0xFFFFFFFFLL; // positions on the wire have 32 bits
} // namespace

bool ReceivedFile::setFolder(const QString &abs)
{
    if (!QDir().mkpath(abs) || QFileInfo(abs).canonicalFilePath().isEmpty())
        return false;
    m_canonical = QFileInfo(abs).canonicalFilePath();
    m_root = QDir(m_canonical);
    return true;
}

bool ReceivedFile::write(const char *data, int len)
{
    QFile &f = m_core.rec.file;
    if (!m_textMode)
        return f.write(data, len) == len;
    if (m_textEnded)
        return true;
    QByteArray out;
    out.reserve(len);
    for (int i = 0; i < len; ++i) {
        if (data[i] == char(CPMEOF)) {
            m_textEnded = true;
            break;
        }
        if (data[i] != '\r')
            out.append(data[i]);
    }
    return f.write(out) == out.size();
}

QString ReceivedFile::errorString() const
{
    return m_core.rec.file.errorString();
}

bool ReceivedFile::close()
{
    QFile &f = m_core.rec.file;
    if (!f.isOpen())
        return true;
    // a resumed or overwritten file ends where the sender's data ends, never with a stale tail
    bool ok = f.resize(f.pos());
    ok = f.flush() && ok;
    if (ok && m_core.rec.mtime > 0)
        f.setFileTime(QDateTime::fromSecsSinceEpoch(m_core.rec.mtime), QFileDevice::FileModificationTime);
    f.close();
    ok = ok && f.error() == QFileDevice::NoError;
    m_core.progress(true);
    if (!ok) {
        qWarning("CZModem: file close error");
        f.remove();
    }
    return ok;
}

bool ReceivedFile::validateName(const QString &sent, QString &rel, QString &why)
{
    if (sent.startsWith(QLatin1Char('/')) || sent.startsWith(QLatin1Char('\\')) ||
        (sent.size() >= 2 && sent.at(1) == QLatin1Char(':'))) {
        why = QStringLiteral("absolute path");
        return false;
    }
    const QStringList raw = sent.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    QStringList parts;
    for (const QString &p : raw) {
        if (p == QLatin1String("..")) {
            why = QStringLiteral("'..' in the path");
            return false;
        }
        if (p == QLatin1String("."))
            continue;
        QString clean;
        clean.reserve(p.size());
        for (QChar ch : p) {
            const ushort u = ch.unicode();
            const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                              u == '-' || u == '_' || u == '.';
            clean.append(keep ? ch : QLatin1Char('_'));
        }
        parts.append(clean);
    }
    rel = parts.join(QLatin1Char('/'));
    why.clear();
    return true;
}

int ReceivedFile::compareFileCrc(QFile &f, qint64 n)
{
    quint32 crc = 0xFFFFFFFFu;
    f.seek(0);
    char buf[8192];
    qint64 left = n;
    while (left > 0) {
        const qint64 got = f.read(buf, qMin<qint64>(left, sizeof buf));
        if (got <= 0)
            break;
        crc = ZmodemCrc::update32(buf, int(got), crc);
        left -= got;
    }
    crc = ~crc;
    f.seek(0);
    for (int tries = 0; tries < 10; ++tries) {
        m_core.sendHex(ZCRC, quint32(n));
        for (int reads = 0; reads < 10; ++reads) {
            const int c = m_core.getHeader(m_core.rxTimeout);
            if (c == TransferCore::kStopped)
                return c;
            if (c == ZCRC)
                return m_core.rxPos == crc ? 1 : 0;
            if (c == ZRINIT || c == ZFIN || c == ZCAN)
                return TransferCore::kError;
            if (c == TransferCore::kTimeout)
                break;
        }
    }
    return TransferCore::kError;
}

int ReceivedFile::open(const QByteArray &block)
{
    // name up to its NUL, then "size mtime mode ..." up to the next NUL, all inside the block
    const int nul = block.indexOf('\0');
    const QByteArray rawName = nul < 0 ? block : block.left(nul);
    QByteArray info = nul < 0 ? QByteArray() : block.mid(nul + 1);
    const int nul2 = info.indexOf('\0');
    if (nul2 >= 0)
        info.truncate(nul2);
    const QList<QByteArray> fields = info.simplified().split(' ');
    bool haveSize = false;
    qint64 size = -1;
    qint64 mtime = 0;
    uint mode = 0;
    if (!fields.isEmpty() && !fields[0].isEmpty()) {
        size = fields[0].toLongLong(&haveSize);
        if (!haveSize || size < 0) {
            haveSize = false;
            size = -1;
        }
        if (fields.size() > 1)
            mtime = fields[1].toLongLong(nullptr, 8);
        if (fields.size() > 2)
            mode = fields[2].toUInt(nullptr, 8);
    }
    const int conv = m_conversion & 0xFF;
    const int zf1 = (m_conversion >> 8) & 0xFF;
    m_core.rec.size = size;
    m_core.rec.mtime = mtime;
    m_textMode = conv == ZCNL && (mode & 0xF000) == 0;
    m_textEnded = false;
    const bool resume = !m_textMode && (conv == ZCRESUM || (conv == ZCBIN && m_resume));
    const int manage = m_overwrite ? ZMCLOB : (zf1 & ZMMASK);
    const bool skipIfMissing = zf1 & ZMSKNOLOC;

    // the name is checked before anything touches the file system
    const QString sent = QString::fromUtf8(rawName);
    QString rel, why;
    if (!validateName(sent, rel, why)) {
        m_core.logf("procheader: refused name %s: %s", rawName.constData(), qUtf8Printable(why));
        return TransferCore::kError;
    }
    if (rel.isEmpty()) {
        m_core.log(QStringLiteral("procheader: empty name: skipped"));
        return ZSKIP;
    }
    if (haveSize && size > kMaxWireSize) {
        m_core.logf("procheader: file too large: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    if (!m_core.zmodemSeen && mode < 4096 && rel == rel.toUpper())
        rel = rel.toLower();
    m_core.logf("procheader: receiving %s", qUtf8Printable(rel));

    QString path = m_root.filePath(rel);
    const QFileInfo dirInfo(QFileInfo(path).absolutePath());
    const QString dirCanon = dirInfo.canonicalFilePath();
    if (!dirInfo.isDir() || dirCanon.isEmpty() ||
        (dirCanon != m_canonical && !dirCanon.startsWith(m_canonical + QLatin1Char('/')))) {
        m_core.logf("procheader: no such folder in the download folder: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    const QFileInfo link(path);
    if (link.isSymLink()) {
        const QString target = link.canonicalFilePath(); // empty for a dangling link
        if (target.isEmpty() || !target.startsWith(m_canonical + QLatin1Char('/'))) {
            m_core.logf("procheader: link leads out of the download folder: %s", qUtf8Printable(rel));
            return ZSKIP;
        }
    }
    QFileInfo fi(path);
    bool exists = fi.exists();
    if (exists && !fi.isFile()) {
        m_core.logf("procheader: not a regular file: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    if (fi.fileName().startsWith(QLatin1Char('.')) && exists) {
        m_core.logf("procheader: refused name %s: hidden file exists", qUtf8Printable(rel));
        return TransferCore::kError;
    }
    if (exists && !resume && manage != ZMCLOB && manage != ZMAPND) {
        const int r = manageExisting(manage, size, mtime, path, exists);
        if (r != 0)
            return r;
    }
    if (skipIfMissing && !exists) {
        m_core.log(QStringLiteral("procheader: file not found: skipped"));
        return ZSKIP;
    }
    qint64 start = 0;
    if (!openAt(path, resume, exists, manage, haveSize, size, start)) {
        if (m_core.stopResult())
            return TransferCore::kStopped;
        m_core.logf("cannot open %s", qUtf8Printable(rel));
        if (m_core.rec.file.isOpen())
            m_core.rec.file.close();
        return ZSKIP;
    }
    m_core.rec.name = rel;
    m_core.rec.bytesReceived = start;
    m_core.rec.startOffset = start;
    m_core.rec.lastAck = start;
    return 0;
}

int ReceivedFile::manageExisting(int manage, qint64 size, qint64 mtime, QString &path, bool &exists)
{
    const QFileInfo fi(path);
    const qint64 localTime = fi.lastModified().toSecsSinceEpoch();
    switch (manage) {
    case ZMNEWL:
        if (fi.size() >= size && localTime > mtime) {
            m_core.log(QStringLiteral("procheader: longer and newer file exists: skipped"));
            return ZSKIP;
        }
        return 0;
    case ZMNEW:
        if (localTime > mtime) {
            m_core.log(QStringLiteral("procheader: newer file exists: skipped"));
            return ZSKIP;
        }
        return 0;
    case ZMCRC:
        if (fi.size() == size) {
            QFile local(path);
            if (!local.open(QIODevice::ReadOnly))
                return ZSKIP;
            const int same = compareFileCrc(local, 0);
            if (same == TransferCore::kStopped)
                return same;
            if (same != 0) {
                m_core.log(QStringLiteral("procheader: file unchanged: skipped"));
                return ZSKIP;
            }
        }
        return 0;
    case ZMCHNG:
        for (int i = 0; i <= 998; ++i) {
            const QString cand = path + QStringLiteral(".%1").arg(i);
            if (!QFileInfo::exists(cand) && !QFileInfo(cand).isSymLink()) {
                path = cand;
                exists = false;
                return 0;
            }
        }
        m_core.log(QStringLiteral("procheader: file exists: skipped"));
        return ZSKIP;
    default:
        m_core.log(QStringLiteral("procheader: file exists: skipped"));
        return ZSKIP;
    }
}

bool ReceivedFile::openAt(const QString &path, bool resume, bool exists, int manage, bool haveSize,
                          qint64 size, qint64 &start)
{
    QFile &f = m_core.rec.file;
    f.setFileName(path);
    start = 0;
    if (resume && exists) {
        if (!f.open(QIODevice::ReadWrite))
            return false;
        const qint64 local = f.size();
        bool same = true;
        if (manage == ZMCRC)
            same = compareFileCrc(f, local) == 1;
        if (m_core.stopResult())
            return false;
        start = (!same || (haveSize && local > size)) ? 0 : (local & ~qint64(1023));
        // the part past the start point is received again; never keep a stale tail
        return f.resize(start) && f.seek(start);
    }
    if (manage == ZMAPND && exists)
        return f.open(QIODevice::Append);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}
