#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Writes and reads device profiles: tar archives of the map and the device description files.
// Results and failures are Qt messages (information, warning). Keeps no state between calls.
//
// Reading is strict, since profiles are exchanged: only regular-file members named
// "resources/maps/map.xml" or "resources/devices/<name>.xml" (a leading "./" is fine) are taken,
// every header's checksum is checked, and the members are bounded in size, in count and in sum.
// Each member streams into a temporary file of its own beside the target; nothing is moved into
// place until the whole archive has been read and checked, and each file is then replaced whole.
class CTarSerializer : public QObject
{
    Q_OBJECT

public:
    struct Member
    {
        QString source; // the file read
        QString name;   // its name in the archive
    };

    // Files larger than this are not taken from an archive.
    static constexpr qint64 MaxMemberSize = 64 * 1024 * 1024;
    static constexpr int MaxMembers = 4096;
    // The members of one archive together: far above any real map and device set.
    static constexpr qint64 MaxTotalSize = 256 * 1024 * 1024;

    explicit CTarSerializer(QObject *parent = nullptr) : QObject(parent) {}

    void setMaxTotalSize(qint64 bytes) { m_maxTotal = bytes; }

    // Each listed path is archived under its own name.
    bool writeArchive(const QString &archive, const QStringList &paths);
    bool writeArchive(const QString &archive, const QList<Member> &members);
    bool extractArchive(const QString &archive, const QString &folder);

    // The member name as a clean relative path under one of the two profile folders; empty when
    // the name is refused.
    static QString profileMemberPath(const QByteArray &name);

private:
    qint64 m_maxTotal = MaxTotalSize;
};
