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

// one '_' for each character that may not stay in a stored name, a surrogate pair counting as one
QString replaceUnsafe(const QString &part)
{
    QString out;
    out.reserve(part.size());
    for (int i = 0; i < part.size(); ++i) {
        uint u = part.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < part.size() && part.at(i + 1).isLowSurrogate();
        if (pair)
            u = QChar::surrogateToUcs4(part.at(i), part.at(i + 1));
        const QChar::Category cat = QChar::category(u);
        if (u == ':' || cat == QChar::Other_Control || cat == QChar::Other_Format ||
            cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph) {
            out += QLatin1Char('_');
        } else {
            out += part.at(i);
            if (pair)
                out += part.at(i + 1);
        }
        if (pair)
            ++i;
    }
    return out;
}

// A disk that fills mid-write takes part of the bytes and leaves no reason ("Unknown error"): the
// rest is offered once more, and that write fails with the system's reason ("No space left on
// device"). The transfer ends either way.
bool writeAll(QFile &f, const char *data, qint64 len)
{
    const qint64 n = f.write(data, len);
    if (n == len)
        return true;
    if (n >= 0)
        f.write(data + n, len - n);
    else
        f.flush(); // what the file's buffer could not write
    return false;
}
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
        return writeAll(f, data, len);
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
    return writeAll(f, out.constData(), out.size());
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

// The name is kept as sent, sub-folders included, apart from what could lead out of the download
// folder or into the terminal: absolute paths and ".." are refused, backslashes count as folder
// separators, and control characters become '_'. So do format characters (a right-to-left override
// makes "x\u202egnp.exe" read "xexe.png"; joiners go with them) and the line and paragraph
// separators. ':' becomes '_' too. Without the size-and-time text the name is made flat: every folder
// separator becomes '_' and one final '.' goes.
bool ReceivedFile::validateName(const QString &sent, bool flat, QString &rel, QString &why)
{
    if (sent.startsWith(QLatin1Char('/')) || sent.startsWith(QLatin1Char('\\')) ||
        (sent.size() >= 2 && sent.at(1) == QLatin1Char(':'))) {
        why = QStringLiteral("absolute path");
        return false;
    }
    const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList parts = sent.split(separators, Qt::SkipEmptyParts);
    if (parts.contains(QLatin1String(".."))) {
        why = QStringLiteral("'..' in the path");
        return false;
    }
    if (flat) {
        QString name = sent;
        name.replace(separators, QStringLiteral("_"));
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        parts = QStringList{name};
    }
    parts.removeAll(QStringLiteral("."));
    parts.removeAll(QString());
    if (parts.contains(QLatin1String(".."))) {
        why = QStringLiteral("'..' in the path");
        return false;
    }
    for (QString &p : parts)
        p = replaceUnsafe(p);
    rel = parts.join(QLatin1Char('/'));
    why.clear();
    return true;
}

// CRC-32 of the file's first n bytes (all of it for 0), the file left at its start
int ReceivedFile::askCrc(QFile &f, qint64 n, Ask ask)
{
    quint32 crc = 0xFFFFFFFFu;
    f.seek(0);
    char buf[8192];
    for (qint64 left = n > 0 ? n : f.size(); left > 0;) {
        const qint64 got = f.read(buf, qMin<qint64>(left, sizeof buf));
        if (got <= 0)
            break;
        crc = ZmodemCrc::update32(buf, int(got), crc);
        left -= got;
    }
    f.seek(0);
    m_localCrc = ~crc;
    m_crcLength = n;
    m_ask = ask;
    return kAskCrc;
}

int ReceivedFile::open(const QByteArray &block)
{
    m_ask = AskNone;
    parseInfo(block);
    int r = checkName();
    if (r == 0)
        r = checkPlace();
    if (r == 0 && m_offer.exists && !m_offer.resume && m_offer.manage != ZMCLOB && m_offer.manage != ZMAPND)
        r = manageExisting();
    return r == 0 ? openFile() : r;
}

int ReceivedFile::crcAnswer(int same)
{
    const Ask ask = m_ask;
    m_ask = AskNone;
    if (ask == AskResume)
        return resumeFrom(same == 1);
    if (same != 0) {
        m_core.log(QStringLiteral("procheader: file unchanged: skipped"));
        return ZSKIP;
    }
    return openFile();
}

// name up to its NUL, then "size mtime mode ..." up to the next NUL, all inside the block
void ReceivedFile::parseInfo(const QByteArray &block)
{
    m_offer = Offer();
    const int nul = block.indexOf('\0');
    m_offer.rawName = nul < 0 ? block : block.left(nul);
    QByteArray info = nul < 0 ? QByteArray() : block.mid(nul + 1);
    const int nul2 = info.indexOf('\0');
    if (nul2 >= 0)
        info.truncate(nul2);
    const QList<QByteArray> fields = info.simplified().split(' ');
    m_offer.haveInfo = !fields.isEmpty() && !fields[0].isEmpty();
    if (m_offer.haveInfo) {
        m_offer.size = fields[0].toLongLong(&m_offer.haveSize);
        if (!m_offer.haveSize || m_offer.size < 0) {
            m_offer.haveSize = false;
            m_offer.size = -1;
        }
        if (fields.size() > 1)
            m_offer.mtime = fields[1].toLongLong(nullptr, 8);
        if (fields.size() > 2)
            m_offer.mode = fields[2].toUInt(nullptr, 8);
    }
    const int conv = m_conversion & 0xFF;
    const int zf1 = (m_conversion >> 8) & 0xFF;
    m_core.rec.size = m_offer.size;
    m_core.rec.mtime = m_offer.mtime;
    m_textMode = conv == ZCNL && (m_offer.mode & 0xF000) == 0;
    m_textEnded = false;
    m_offer.resume = !m_textMode && (conv == ZCRESUM || (conv == ZCBIN && m_resume));
    m_offer.manage = m_overwrite ? ZMCLOB : (zf1 & ZMMASK);
    m_offer.skipIfMissing = zf1 & ZMSKNOLOC;
}

// the name is checked before anything touches the file system
int ReceivedFile::checkName()
{
    const QString sent = QString::fromUtf8(m_offer.rawName);
    QString rel, why;
    if (!validateName(sent, !m_offer.haveInfo, rel, why)) {
        // the name as sent, escaped by the log
        m_core.log(QStringLiteral("procheader: refused name %1: %2").arg(sent, why));
        return TransferCore::kError;
    }
    if (rel.isEmpty()) {
        m_core.log(QStringLiteral("procheader: empty name: skipped"));
        return ZSKIP;
    }
    if (m_offer.haveSize && m_offer.size > kMaxWireSize) {
        m_core.logf("procheader: file too large: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    if (!m_core.zmodemSeen && m_offer.mode < 4096 && rel == rel.toUpper())
        rel = rel.toLower();
    m_core.logf("procheader: receiving %s", qUtf8Printable(rel));
    m_offer.rel = rel;
    m_offer.path = m_root.filePath(rel);
    return 0;
}

// the file's folder lies inside the download folder, and so does what a link there points to
int ReceivedFile::checkPlace()
{
    const QString &rel = m_offer.rel;
    const QFileInfo dirInfo(QFileInfo(m_offer.path).absolutePath());
    const QString dirCanon = dirInfo.canonicalFilePath();
    if (!dirInfo.isDir() || dirCanon.isEmpty() ||
        (dirCanon != m_canonical && !dirCanon.startsWith(m_canonical + QLatin1Char('/')))) {
        m_core.logf("procheader: no such folder in the download folder: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    const QFileInfo fi(m_offer.path);
    if (fi.isSymLink()) {
        const QString target = fi.canonicalFilePath(); // empty for a dangling link
        if (target.isEmpty() || !target.startsWith(m_canonical + QLatin1Char('/'))) {
            m_core.logf("procheader: link leads out of the download folder: %s", qUtf8Printable(rel));
            return ZSKIP;
        }
    }
    m_offer.exists = fi.exists();
    if (m_offer.exists && !fi.isFile()) {
        m_core.logf("procheader: not a regular file: %s", qUtf8Printable(rel));
        return ZSKIP;
    }
    if (fi.fileName().startsWith(QLatin1Char('.')) && m_offer.exists) {
        m_core.logf("procheader: refused name %s: hidden file exists", qUtf8Printable(rel));
        return TransferCore::kError;
    }
    return 0;
}

int ReceivedFile::manageExisting()
{
    const QFileInfo fi(m_offer.path);
    const qint64 localTime = fi.lastModified().toSecsSinceEpoch();
    switch (m_offer.manage) {
    case ZMNEWL:
        if (fi.size() >= m_offer.size && localTime > m_offer.mtime) {
            m_core.log(QStringLiteral("procheader: longer and newer file exists: skipped"));
            return ZSKIP;
        }
        return 0;
    case ZMNEW:
        if (localTime > m_offer.mtime) {
            m_core.log(QStringLiteral("procheader: newer file exists: skipped"));
            return ZSKIP;
        }
        return 0;
    case ZMCRC: {
        if (fi.size() != m_offer.size)
            return 0;
        QFile local(m_offer.path);
        return local.open(QIODevice::ReadOnly) ? askCrc(local, 0, AskManage) : int(ZSKIP);
    }
    case ZMCHNG:
        for (int i = 0; i <= 998; ++i) {
            const QString cand = m_offer.path + QStringLiteral(".%1").arg(i);
            if (!QFileInfo::exists(cand) && !QFileInfo(cand).isSymLink()) {
                m_offer.path = cand;
                m_offer.exists = false;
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

int ReceivedFile::openFile()
{
    if (m_offer.skipIfMissing && !m_offer.exists) {
        m_core.log(QStringLiteral("procheader: file not found: skipped"));
        return ZSKIP;
    }
    QFile &f = m_core.rec.file;
    f.setFileName(m_offer.path);
    if (m_offer.resume && m_offer.exists) {
        if (!f.open(QIODevice::ReadWrite))
            return cannotOpen();
        if (m_offer.manage == ZMCRC)
            return askCrc(f, f.size(), AskResume);
        return resumeFrom(true);
    }
    const bool ok = (m_offer.manage == ZMAPND && m_offer.exists)
                        ? f.open(QIODevice::Append)
                        : f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return ok ? opened(0) : cannotOpen();
}

// the part past the start point is received again; never keep a stale tail
int ReceivedFile::resumeFrom(bool same)
{
    QFile &f = m_core.rec.file;
    const qint64 local = f.size();
    const qint64 start = (!same || (m_offer.haveSize && local > m_offer.size)) ? 0 : (local & ~qint64(1023));
    if (!f.resize(start) || !f.seek(start))
        return cannotOpen();
    return opened(start);
}

int ReceivedFile::cannotOpen()
{
    m_core.logf("cannot open %s", qUtf8Printable(m_offer.rel));
    if (m_core.rec.file.isOpen())
        m_core.rec.file.close();
    return ZSKIP;
}

int ReceivedFile::opened(qint64 start)
{
    m_core.rec.name = m_offer.rel;
    m_core.rec.bytesReceived = start;
    m_core.rec.startOffset = start;
    m_core.rec.lastAck = start;
    return 0;
}
