/*
 * Writes device-profile tar archives and reads them back strictly. Writing streams each source
 * file behind a TarHeader::build header into a QSaveFile, pads it to a whole block, ends the
 * archive with two zero blocks and commits, so a failed write leaves any earlier archive as it
 * was. Reading runs in two passes. The first walks the header blocks, checks each with
 * TarHeader::parse and profileMemberPath, enforces the count and size limits, and copies each
 * member into a numbered file in a staging folder beside the target. The second copies the staged
 * files into place, one QSaveFile each.
 */
#include "c_tar_serializer.h"

#include "outside_text.h"
#include "resource_paths.h"
#include "tar_header.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// A member read and checked: where it goes, and the temporary file that holds it meanwhile.
struct ReadMember
{
    // The clean relative path returned by profileMemberPath; it is joined to the target folder
    // only in the install pass.
    QString path;
    // The numbered file inside the staging folder; it is deleted with the QTemporaryDir when
    // extractArchive returns.
    QString staged;
};

// The most one read asks for in copyBytes: a 200 000-byte member takes three reads of 65 536 bytes
// and one of 3 392.
constexpr qint64 CopyChunk = 64 * 1024;

// Copies exactly size bytes in chunks; false when the source ends early or a write falls short.
bool copyBytes(QIODevice &from, QIODevice &to, qint64 size)
{
    while (size > 0) {
        const QByteArray chunk = from.read(std::min(size, CopyChunk));
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            return false;
        // The count goes down by what was actually read, which may be less than asked for; a size
        // of zero copies nothing and returns true.
        size -= chunk.size();
    }
    return true;
}

// Directory entries are taken only for the archive root (empty after cleanName) and the folders on
// the way to the two profile paths; no folder is ever made from them.
bool isAllowedDirectory(const QString &name)
{
    return name.isEmpty() || name == QLatin1String("resources") || name == QLatin1String("resources/maps") ||
           name == QLatin1String("resources/devices");
}

// Strips any number of leading "./" and trailing slashes, and turns a lone "." into empty:
// "./resources/devices/" becomes "resources/devices". The name is taken by value so the copy can
// be edited.
QString cleanName(QByteArray name)
{
    while (name.startsWith("./"))
        name.remove(0, 2);
    while (name.endsWith('/'))
        name.chop(1);
    if (name == ".")
        name.clear();
    return QString::fromUtf8(name);
}

} // namespace

// Only two shapes pass: the exact map path, or a direct child of resources/devices ending in
// ".xml" in any case and not starting with a dot. A name that ResourcePaths::safeFileName would
// alter is refused, not altered, so "./resources/devices/pump.XML" returns
// "resources/devices/pump.XML".
QString CTarSerializer::profileMemberPath(const QByteArray &name)
{
    const QString clean = cleanName(name);
    // An exact match only, so "resources/maps/other.xml" is refused.
    if (clean == QLatin1String("resources/maps/map.xml"))
        return clean;
    const QString devices = QStringLiteral("resources/devices/");
    if (!clean.startsWith(devices))
        return QString();
    const QString file = clean.mid(devices.size());
    if (!file.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) || file.startsWith(QLatin1Char('.')) ||
        ResourcePaths::safeFileName(file) != file)
        return QString();
    return clean;
}

// Each path is both the file read and its name in the archive.
bool CTarSerializer::writeArchive(const QString &archive, const QStringList &paths)
{
    QList<Member> members;
    for (const QString &p : paths)
        members.append({p, p});
    return writeArchive(archive, members);
}

// Until commit everything goes to the QSaveFile, so every early return below discards the partly
// written archive.
bool CTarSerializer::writeArchive(const QString &archive, const QList<Member> &members)
{
    QSaveFile out(archive);
    if (!out.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << tr("Failed to create device profile %1 (%2)")
                                    .arg(OutsideText::escaped(archive), out.errorString());
        return false;
    }
    for (const Member &m : members) {
        QFile in(m.source);
        if (!in.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << tr("Failed to open resource file %1 (%2)")
                                        .arg(OutsideText::escaped(m.name), in.errorString());
            return false; // the archive is not replaced
        }
        const QFileInfo info(in);
        // The timestamp is the file's modification time in whole seconds, held at zero for times
        // before the epoch. An empty header means TarHeader::build refused the name.
        const QByteArray header = TarHeader::build(m.name.toUtf8(), in.size(),
                                                   qMax<qint64>(0, info.lastModified().toSecsSinceEpoch()));
        if (header.isEmpty()) {
            qWarning().noquote() << tr("Failed to write profile %1 (%2)")
                                        .arg(OutsideText::escaped(m.name),
                                             tr("name too long for the archive"));
            return false;
        }
        out.write(header);
        // The header has already announced in.size() bytes, so the count actually copied must
        // match the file size, or the member is refused.
        qint64 copied = 0;
        while (true) {
            const QByteArray chunk = in.read(64 * TarHeader::BlockSize);
            if (chunk.isEmpty())
                break;
            out.write(chunk);
            copied += chunk.size();
        }
        if (copied != info.size() || in.error() != QFileDevice::NoError) {
            qWarning().noquote() << tr("Failed to open resource file %1 (%2)")
                                        .arg(OutsideText::escaped(m.name), in.errorString());
            return false;
        }
        // Zero fill up to the next block boundary, as TarHeader::padding derives it from the
        // copied length.
        out.write(QByteArray(int(TarHeader::padding(copied)), '\0'));
        // Checked once per member, after the header, data and padding writes.
        if (out.error() != QFileDevice::NoError) {
            qWarning().noquote()
                << tr("Failed to write profile %1 (%2)").arg(OutsideText::escaped(m.name), out.errorString());
            return false;
        }
    }
    // Two zero blocks end the archive, as every tar reader expects.
    out.write(QByteArray(2 * TarHeader::BlockSize, '\0'));
    // Only here does the new archive take the place of the old file.
    if (!out.commit()) {
        qWarning().noquote() << tr("Failed to create device profile %1 (%2)")
                                    .arg(OutsideText::escaped(archive), out.errorString());
        return false;
    }
    qInfo().noquote() << tr("Device profile saved successfully to %1").arg(OutsideText::escaped(archive));
    return true;
}

// Any return before the install loop changes nothing in the target folder; the staging folder goes
// away with `staging` on every path.
bool CTarSerializer::extractArchive(const QString &archive, const QString &folder)
{
    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << tr("Failed to open device profile %1 (%2)")
                                    .arg(OutsideText::escaped(archive), in.errorString());
        return false;
    }
    // Logs why the archive's content is refused and yields false; failures of the file system log
    // their own messages instead.
    const auto refuse = [&](const QString &why) {
        qWarning().noquote()
            << tr("Device profile %1 is not usable: %2").arg(OutsideText::escaped(archive), why);
        return false;
    };

    // Staged beside the target, so that nothing there changes before every member is checked.
    const QDir target(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (!QDir().mkpath(target.path())) {
        qWarning().noquote() << tr("Failed to create resource file %1 (%2)")
                                    .arg(OutsideText::escaped(target.path()), tr("no folder"));
        return false;
    }
    // The XXXXXX becomes a unique suffix. The QTemporaryDir removes the folder and every staged
    // file when it goes out of scope.
    QTemporaryDir staging(target.filePath(QStringLiteral(".profile-XXXXXX")));
    if (!staging.isValid()) {
        qWarning().noquote() << tr("Failed to create resource file %1 (%2)")
                                    .arg(OutsideText::escaped(target.filePath(QStringLiteral(".profile"))),
                                         staging.errorString());
        return false;
    }

    QList<ReadMember> members;
    // The running sum of the accepted members' sizes, tested against m_maxTotal before each member
    // is staged.
    qint64 total = 0;
    while (true) {
        // Each turn starts on a header block and reads that member's data and padding, so the next
        // read lands on the following header.
        const QByteArray block = in.read(TarHeader::BlockSize);
        if (block.isEmpty())
            break; // the end, without end-of-archive blocks
        if (block.size() < TarHeader::BlockSize)
            return refuse(tr("the archive is truncated"));
        // The first zero block ends the reading; the second is not read.
        if (TarHeader::isZeroBlock(block))
            break;
        TarHeader h;
        QString error;
        if (!TarHeader::parse(block, &h, &error))
            return refuse(error);
        const QString shown = OutsideText::escaped(QString::fromUtf8(h.name));
        // Directory entries must carry no data and create nothing: the folders come from the file
        // paths in the install pass.
        if (h.type == '5') {
            if (h.size != 0 || !isAllowedDirectory(cleanName(h.name)))
                return refuse(tr("member %1 is outside the profile folders").arg(shown));
            continue;
        }
        // '0' and NUL mark regular files; links, devices and every other type are refused.
        if (h.type != '0' && h.type != '\0')
            return refuse(tr("member %1 is not a regular file").arg(shown));
        const QString path = profileMemberPath(h.name);
        if (path.isEmpty())
            return refuse(tr("member %1 is not a map or device file").arg(shown));
        // Once 4096 members are staged, the 4097th is refused.
        if (members.size() >= MaxMembers)
            return refuse(tr("it has more than %1 members").arg(MaxMembers));
        if (h.size > MaxMemberSize)
            return refuse(tr("member %1 is too large").arg(shown));
        // Four members of 64 MiB sum to exactly the default 256 MiB and pass, since the test is
        // strictly greater; a fifth member of even one byte is then refused.
        if (total + h.size > m_maxTotal)
            return refuse(tr("its files together are larger than %1 bytes").arg(m_maxTotal));
        total += h.size;
        // Staged files are named by their index (0, 1, 2, ...), so no name from the archive
        // reaches the file system until every member has been checked.
        const QString staged = staging.filePath(QString::number(members.size()));
        QFile part(staged);
        if (!part.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << tr("Failed to create resource file %1 (%2)")
                                        .arg(OutsideText::escaped(staged), part.errorString());
            return false;
        }
        const bool copied = copyBytes(in, part, h.size);
        // A failure of the staged file's own writes is reported before a source that ended early.
        if (part.error() != QFileDevice::NoError || !part.flush()) {
            qWarning().noquote() << tr("Failed to write resource file %1 (%2)")
                                        .arg(OutsideText::escaped(staged), part.errorString());
            return false;
        }
        part.close();
        // A short data copy or missing padding means the archive ends partway through a member.
        if (!copied || in.read(TarHeader::padding(h.size)).size() != TarHeader::padding(h.size))
            return refuse(tr("the archive is truncated"));
        // A name that appears twice is staged twice; both are installed in order, so the later
        // copy is what remains.
        members.append({path, staged});
    }
    if (members.isEmpty())
        return refuse(tr("it holds no map or device file"));

    // Members are placed in archive order, each replaced whole on commit; those placed before a
    // failure stay in place.
    for (const ReadMember &m : qAsConst(members)) {
        const QString file = target.filePath(m.path);
        // Makes the member's folders, such as resources/devices, under the target.
        if (!QDir().mkpath(QFileInfo(file).path())) {
            qWarning().noquote() << tr("Failed to create resource file %1 (%2)")
                                        .arg(OutsideText::escaped(file), tr("no folder"));
            return false;
        }
        QFile part(m.staged);
        QSaveFile out(file);
        if (!part.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            // If the staged file opened, the failure was the target's; otherwise it was the staged
            // file's.
            const QString why = part.isOpen() ? out.errorString() : part.errorString();
            qWarning().noquote()
                << tr("Failed to create resource file %1 (%2)").arg(OutsideText::escaped(file), why);
            return false;
        }
        if (!copyBytes(part, out, part.size()) || !out.commit()) {
            qWarning().noquote() << tr("Failed to write resource file %1 (%2)")
                                        .arg(OutsideText::escaped(file), out.errorString());
            return false;
        }
    }
    qInfo().noquote() << tr("Device profile loaded successfully (%1 files total)").arg(members.size());
    return true;
}
