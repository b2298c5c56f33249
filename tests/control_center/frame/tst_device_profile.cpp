// Device profiles against GNU tar and Python's tarfile, and the save and load slots.

#include "c_tar_serializer.h"
#include "device_profile.h"
#include "limited_lines.h"
#include "model_test_fixture.h"
#include "proc_status.h"
#include "quiet_operator_dialogs.h"
#include "tar_header.h"
#include "telbus_data_model.h"
#include "tree_item.h"
#include "tree_model.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both names point at static helpers of ModelTestFixture; the tests write to nested paths such as
// resources/devices in fresh folders, so writeFile is relied on to create them.
constexpr auto readFile = &ModelTestFixture::readFile;
constexpr auto writeFile = &ModelTestFixture::writeFile;

// Runs a program in a folder; its exit code, -1 when it did not run.
int run(const QString &program, const QStringList &args, const QString &dir, QByteArray *out = nullptr)
{
    // run starts a program in the given folder and returns its exit code.
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    // Bounded, and generous: on a loaded machine python3 alone can take many seconds to start.
    if (!p.waitForFinished(60000))
        return -1;
    // Output is read only after the process ends, with standard output first and standard error
    // after it, so a caller sees both streams.
    if (out)
        *out = p.readAllStandardOutput() + p.readAllStandardError();
    // A crash returns -1, the same as a timeout or a program that never started.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// filesUnder lists every file below dir recursively, hidden and system files included, as sorted
// relative paths. Directories are not listed, so empty folders count for nothing.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Device is a minimal device description with one command packet, 0x10; callers put the model name
// in with QByteArray::replace on %1.
const char Device[] = R"(<?xml version="1.0"?>
<Device><DevModel>%1</DevModel>
  <Packet><PacType>command</PacType><PacId>0x10</PacId><PacName>Set</PacName><PacDesc>s</PacDesc><DataLen>1</DataLen>
    <Field><FldType>uint</FldType><FldOffset>0</FldOffset><FldLen>8</FldLen><FldName>V</FldName><FldValue>0</FldValue></Field>
  </Packet>
</Device>
)";

} // namespace

class tst_DeviceProfile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void archiveAgainstGnuTar();
    void loadsGnuTarArchive();
    void hostileArchives_data();
    void hostileArchives();
    void totalBound_data();
    void totalBound();
    void memberCountBound_data();
    void memberCountBound();
    void membersStreamThroughFiles();
    void saveEveryModuleLeavesLiveMap();
    void everyDeviceWithoutDescriptionIsNamed();
    void savedNameGetsItsEnding_data();
    void savedNameGetsItsEnding();
    void loadAsksFirst();

private:
    // m_oldCwd keeps the starting folder, which is restored after the tests that change the
    // current directory.
    QString m_oldCwd;
    // m_hostile holds the archives made once in initTestCase, and every row of hostileArchives
    // reads from it.
    QTemporaryDir m_hostile;
};

// QSKIP in initTestCase skips the whole class when tar or python3 is missing.
void tst_DeviceProfile::initTestCase()
{
    m_oldCwd = QDir::currentPath();
    if (QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("GNU tar and python3 are the peers of this test");
    // Python's tarfile makes every hostile archive, each after a good map member.
    const QString script = QStringLiteral(R"PY(
import io, os, sys, tarfile
os.chdir(sys.argv[1])
def make(name, members, post=None):
    with tarfile.open(name + '.tar', 'w', format=tarfile.USTAR_FORMAT) as t:
        for m in ['resources/maps/map.xml'] + members:
            if isinstance(m, tarfile.TarInfo):
                t.addfile(m)
            else:
                n, d = m if isinstance(m, tuple) else (m, b'x')
                i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))
    if post:
        d = bytearray(open(name + '.tar', 'rb').read()); d = post(d)
        open(name + '.tar', 'wb').write(d)
def info(n, kind, link=''):
    i = tarfile.TarInfo(n); i.type = kind; i.linkname = link; return i
make('dotdot', ['../evil'])
make('inner_dotdot', ['resources/devices/../../evil.xml'])
make('absolute', ['/tmp/zelmont_abs_evil.xml'])
make('other_file', ['resources/telbus_config.xml'])
make('directory_outside', [info('etc', tarfile.DIRTYPE)])
make('symlink', [info('resources/devices/x.xml', tarfile.SYMTYPE, '/etc/passwd')])
make('truncated', [('resources/devices/a.xml', b'y' * 2000)], lambda d: d[:512 * 3 + 100])
def flip(d):
    d[5] ^= 1; return d
make('bad_checksum', [], flip)
open('not_tar.tar', 'wb').write(b'hello' * 300)
open('empty.tar', 'wb').write(b'')
)PY");
    // Python receives the script with -c and the folder as argv[1]. Every archive begins with a
    // good resources/maps/map.xml, followed by one bad member: a parent escape, an absolute path,
    // a file outside the device folders, a directory entry, or a symlink. truncated is cut to
    // 512*3+100 bytes, which is the map header, the map's data block, the header of a.xml, and 100
    // of its 2000 bytes. bad_checksum flips a bit in byte 5, inside the first header's name, so
    // the stored checksum no longer matches. not_tar holds 1500 bytes of text, and empty holds no
    // bytes at all.
    QCOMPARE(
        run(QStringLiteral("python3"), {QStringLiteral("-c"), script, m_hostile.path()}, m_hostile.path()),
        0);
}

void tst_DeviceProfile::archiveAgainstGnuTar()
{
    QTemporaryDir dir;
    QList<CTarSerializer::Member> members;
    // The sizes are below one block, exactly one block at 512, and a little over one block at 600,
    // which covers the padding cases.
    const QList<int> sizes = {8, 100, 512, 600};
    for (int size : sizes) {
        QByteArray content;
        for (int i = 0; i < size; ++i)
            content.append(char((i * 7 + size) & 0xFF));
        const QString name = QStringLiteral("./resources/devices/f%1.xml").arg(size);
        QVERIFY(writeFile(dir.filePath(QStringLiteral("src/f%1.xml").arg(size)), content));
        members.append({dir.filePath(QStringLiteral("src/f%1.xml").arg(size)), name});
    }
    const QString archive = dir.filePath(QStringLiteral("p.tar"));
    QVERIFY(CTarSerializer().writeArchive(archive, members));

    const QByteArray bytes = readFile(archive);
    // The size field sits at offset 124 as 12 bytes of octal ending in NUL. 8 is 010; the second
    // header is at 512*2 because 8 bytes of data pad to one block, and 100 is 0144 there. The
    // third header is at 512*4, and 512 is 01000.
    QCOMPARE(bytes.mid(124, 12), QByteArray("00000000010\0", 12));
    QCOMPARE(bytes.mid(512 * 2 + 124, 12), QByteArray("00000000144\0", 12));
    QCOMPARE(bytes.mid(512 * 4 + 124, 12), QByteArray("00000001000\0", 12));
    // The magic at offset 257 is GNU's form, "ustar", two spaces and a NUL.
    QCOMPARE(bytes.mid(257, 8), QByteArray("ustar  \0", 8));
    QCOMPARE(bytes.size() % 512, 0);

    QByteArray listing;
    // GNU tar must list every member without a warning on either stream.
    QCOMPARE(run(QStringLiteral("tar"), {QStringLiteral("-tvf"), archive}, dir.path(), &listing), 0);
    for (int size : sizes)
        QVERIFY2(listing.contains(QStringLiteral("resources/devices/f%1.xml").arg(size).toUtf8()), listing);
    QVERIFY2(!listing.contains("warning") && !listing.contains("Warning"), listing);
    // GNU tar then extracts into x, and each extracted file must match its source byte for byte.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x")));
    QCOMPARE(run(QStringLiteral("tar"), {QStringLiteral("-xf"), archive}, dir.filePath(QStringLiteral("x"))),
             0);
    for (int size : sizes)
        QCOMPARE(readFile(dir.filePath(QStringLiteral("x/resources/devices/f%1.xml").arg(size))),
                 readFile(dir.filePath(QStringLiteral("src/f%1.xml").arg(size))));

    // A name that does not fit the header is refused, never cut.
    QVERIFY(!CTarSerializer().writeArchive(
        dir.filePath(QStringLiteral("long.tar")),
        QList<CTarSerializer::Member>{{members[0].source, QStringLiteral("./resources/devices/") +
                                                              QString(90, QLatin1Char('a')) +
                                                              QStringLiteral(".xml")}}));
}

// The other direction: archives written by GNU tar must load.
void tst_DeviceProfile::loadsGnuTarArchive()
{
    QTemporaryDir src, target;
    QVERIFY(writeFile(src.filePath(QStringLiteral("resources/maps/map.xml")), "<map/>\n"));
    QVERIFY(writeFile(src.filePath(QStringLiteral("resources/devices/pwr.xml")),
                      QByteArray(Device).replace("%1", "PWR")));
    const QString archive = src.filePath(QStringLiteral("p.tar"));
    // --format=ustar makes GNU tar write POSIX ustar headers, and both names are given with a
    // leading "./".
    QCOMPARE(run(QStringLiteral("tar"),
                 {QStringLiteral("--format=ustar"), QStringLiteral("-cf"), archive,
                  QStringLiteral("./resources/maps/map.xml"), QStringLiteral("./resources/devices/pwr.xml")},
                 src.path()),
             0);
    QVERIFY(CTarSerializer().extractArchive(archive, target.path()));
    // Both files arrive under the target without the "./" prefix.
    QCOMPARE(filesUnder(target.path()), (QStringList{QStringLiteral("resources/devices/pwr.xml"),
                                                     QStringLiteral("resources/maps/map.xml")}));
    QCOMPARE(readFile(target.filePath(QStringLiteral("resources/devices/pwr.xml"))),
             readFile(src.filePath(QStringLiteral("resources/devices/pwr.xml"))));

    // The whole folder, with its directory entries, loads too.
    const QString whole = src.filePath(QStringLiteral("w.tar"));
    // Archiving ./resources adds directory entries beside the files, and the second extraction
    // goes over files already in the target.
    QCOMPARE(
        run(QStringLiteral("tar"),
            {QStringLiteral("--format=ustar"), QStringLiteral("-cf"), whole, QStringLiteral("./resources")},
            src.path()),
        0);
    QVERIFY(CTarSerializer().extractArchive(whole, target.path()));

    // Without its end-of-archive blocks it loads as well.
    QByteArray bytes = readFile(archive);
    // The trailing zero blocks are stripped until none are left at the end.
    while (bytes.endsWith(QByteArray(512, '\0')))
        bytes.chop(512);
    QVERIFY(writeFile(src.filePath(QStringLiteral("bare.tar")), bytes));
    QTemporaryDir bare;
    QVERIFY(CTarSerializer().extractArchive(src.filePath(QStringLiteral("bare.tar")), bare.path()));
    QCOMPARE(filesUnder(bare.path()).size(), 2);
}

void tst_DeviceProfile::hostileArchives_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"dotdot", "inner_dotdot", "absolute", "other_file", "directory_outside",
                             "symlink", "truncated", "bad_checksum", "not_tar", "empty"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_DeviceProfile::hostileArchives()
{
    QFETCH(QString, name);
    const QString archive = m_hostile.filePath(name + QStringLiteral(".tar"));
    QVERIFY(QFile::exists(archive));
    QTemporaryDir dir;
    // The target sits two levels down, so a "../evil" member would still land inside dir, where
    // filesUnder sees it.
    const QString target = dir.filePath(QStringLiteral("a/b/target"));
    QVERIFY(QDir().mkpath(target));
    // Extraction must fail and leave no file in dir at all, not even the good map member that came
    // first.
    QVERIFY(!CTarSerializer().extractArchive(archive, target));
    QVERIFY(filesUnder(dir.path()).isEmpty());
    // A member with an absolute name must not have been written to its absolute path either.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/zelmont_abs_evil.xml")));
}

void tst_DeviceProfile::totalBound_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<bool>("loads");
    // The map and three devices of 1000 bytes each.
    QTest::newRow("sum within the bound") << qint64(4000) << true;
    QTest::newRow("last member crosses the bound") << qint64(3999) << false;
    QTest::newRow("second member crosses the bound") << qint64(1999) << false;
}

void tst_DeviceProfile::totalBound()
{
    QFETCH(qint64, bound);
    QFETCH(bool, loads);
    QTemporaryDir src, target;
    QList<CTarSerializer::Member> members{
        {src.filePath(QStringLiteral("map.xml")), QStringLiteral("./resources/maps/map.xml")}};
    // The map member is 1000 bytes of 'm', the same size as each device.
    QVERIFY(writeFile(members.first().source, QByteArray(1000, 'm')));
    for (const char *name : {"a", "b", "c"}) {
        const QString file = src.filePath(QLatin1String(name));
        QVERIFY(writeFile(file, QByteArray(1000, name[0])));
        members.append({file, QStringLiteral("./resources/devices/%1.xml").arg(QLatin1String(name))});
    }
    const QString archive = src.filePath(QStringLiteral("p.tar"));
    QVERIFY(CTarSerializer().writeArchive(archive, members));
    const QString map = target.filePath(QStringLiteral("resources/maps/map.xml"));
    // An existing map in the target must survive a refused extraction unchanged.
    QVERIFY(writeFile(map, "<old/>\n"));

    CTarSerializer tar;
    // The bound applies to the sum of all member sizes, not to each member on its own.
    tar.setMaxTotalSize(bound);
    QCOMPARE(tar.extractArchive(archive, target.path()), loads);
    if (loads) {
        QCOMPARE(filesUnder(target.path()).size(), 4);
        QCOMPARE(readFile(target.filePath(QStringLiteral("resources/devices/c.xml"))), QByteArray(1000, 'c'));
    } else {
        // Nothing moved, no temporary file left behind.
        QCOMPARE(filesUnder(target.path()), QStringList{QStringLiteral("resources/maps/map.xml")});
        QCOMPARE(readFile(map), QByteArray("<old/>\n"));
        // The target's top level holds only resources, so no temporary file or folder is left
        // behind.
        QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("resources")});
    }
}

void tst_DeviceProfile::memberCountBound_data()
{
    QTest::addColumn<int>("devices"); // beside the map
    // MaxMembers - 1 devices plus the map make exactly MaxMembers members, and MaxMembers devices
    // make one too many.
    QTest::newRow("at the bound") << CTarSerializer::MaxMembers - 1;
    QTest::newRow("one member over the bound") << CTarSerializer::MaxMembers;
}

// An archive of more members than the bound is refused as such, not as a member too large.
void tst_DeviceProfile::memberCountBound()
{
    QFETCH(int, devices);
    QTemporaryDir src, target;
    const QString file = src.filePath(QStringLiteral("d.xml"));
    // Every member is read from the same small source file, which keeps the archive small even at
    // the bound.
    QVERIFY(writeFile(file, "<Device/>\n"));
    QList<CTarSerializer::Member> members{{file, QStringLiteral("./resources/maps/map.xml")}};
    for (int i = 0; i < devices; ++i)
        members.append({file, QStringLiteral("./resources/devices/d%1.xml").arg(i)});
    const QString archive = src.filePath(QStringLiteral("p.tar"));
    QVERIFY(CTarSerializer().writeArchive(archive, members));
    const bool loads = members.size() <= CTarSerializer::MaxMembers;
    // QTest fails unless this exact warning appears, naming the archive and the bound, so the
    // cause is checked as well as the refusal.
    if (!loads)
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("Device profile %1 is not usable: it has more than %2 members")
                           .arg(archive)
                           .arg(CTarSerializer::MaxMembers)));
    QCOMPARE(CTarSerializer().extractArchive(archive, target.path()), loads);
    // Extraction writes either every member or none.
    QCOMPARE(filesUnder(target.path()).size(), loads ? members.size() : 0);
}

void tst_DeviceProfile::membersStreamThroughFiles()
{
    QTemporaryDir src, target;
    const QString map = src.filePath(QStringLiteral("map.xml"));
    // The member is 48 MiB, written as 48 chunks of 1 MiB each.
    const qint64 size = 48 * 1024 * 1024;
    {
        QFile f(map);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray chunk(1024 * 1024, 'x');
        for (qint64 i = 0; i < size / chunk.size(); ++i)
            QCOMPARE(f.write(chunk), qint64(chunk.size()));
    }
    const QString archive = src.filePath(QStringLiteral("p.tar"));
    const QList<CTarSerializer::Member> members{{map, QStringLiteral("./resources/maps/map.xml")}};
    QVERIFY(CTarSerializer().writeArchive(archive, members));

    // The peak resident size, reset to the present one, may not grow by anything like the member.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets VmHWM, the peak resident size, to the present
    // size; the test is skipped where that is not possible.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        QSKIP("the peak resident size cannot be reset here");
    clear.close();
    const qint64 before = procStatusKb("VmHWM:");
    QVERIFY(before > 0);
    QVERIFY(CTarSerializer().extractArchive(archive, target.path()));
    const qint64 grewKb = procStatusKb("VmHWM:") - before;
    // Growth below 16 MiB for a 48 MiB member shows that extraction does not hold the whole member
    // in memory.
    QVERIFY2(grewKb < 16 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grewKb)));
    QCOMPARE(QFileInfo(target.filePath(QStringLiteral("resources/maps/map.xml"))).size(), size);
}

void tst_DeviceProfile::saveEveryModuleLeavesLiveMap()
{
    QTemporaryDir dir;
    // The current folder changes because the code under test and the fixture paths use relative
    // resources paths.
    QDir::setCurrent(dir.path());
    QVERIFY(writeFile(QStringLiteral("resources/devices/power_unit.xml"),
                      QByteArray(Device).replace("%1", "PWR")));
    QVERIFY(writeFile(QStringLiteral("resources/devices/obc.xml"), QByteArray(Device).replace("%1", "OBC")));
    QVERIFY(writeFile(QStringLiteral("resources/devices/cam.xml"), QByteArray(Device).replace("%1", "CAM")));
    // The map has module A with PWR at 0x2A and CAM at 0x2C, and module B with OBC at 0x2B.
    const QByteArray map = R"(<?xml version="1.0"?>
<Orbitak><OrbitakName>Sat</OrbitakName><OrbitakDesc>t</OrbitakDesc><CenterAddr>0x01</CenterAddr>
  <System><SysName>S</SysName><SysDesc>s</SysDesc>
    <Module><ModName>A</ModName><ModDesc>a</ModDesc>
      <Device><DevModel>PWR</DevModel><DevName>p</DevName><DevDesc>d</DevDesc><DevAddress>0x2A</DevAddress></Device>
      <Device><DevModel>CAM</DevModel><DevName>c</DevName><DevDesc>d</DevDesc><DevAddress>0x2C</DevAddress></Device>
    </Module>
    <Module><ModName>B</ModName><ModDesc>b</ModDesc>
      <Device><DevModel>OBC</DevModel><DevName>o</DevName><DevDesc>d</DevDesc><DevAddress>0x2B</DevAddress></Device>
    </Module>
  </System>
</Orbitak>
)";
    QVERIFY(writeFile(QStringLiteral("resources/maps/map.xml"), map));
    {
        TelbusDataModel data;
        data.loadAllDevices();
        TreeModel tree(&data, {QStringLiteral("resources/maps/map.xml")});
        // The parent of CAM's packet 0x10 is unchecked recursively, so CAM must drop out of the
        // saved profile.
        tree.findPacketItem(0x2C, 0x10)->parentItem()->setCheckStateRecursive(Qt::Unchecked);
        QuietOperatorDialogs dialogs;
        DeviceProfile profile(&dialogs, &tree, &data);
        // With no file answer scripted, the file dialog returns nothing and saving returns false.
        QVERIFY(!profile.saveProfile()); // cancelled
        dialogs.fileAnswers << QStringLiteral("p.tar");
        QVERIFY(profile.saveProfile());
        // The live map is unchanged byte for byte, and no ~map.xml is left beside it.
        QCOMPARE(readFile(QStringLiteral("resources/maps/map.xml")), map);
        QVERIFY(!QFile::exists(QStringLiteral("resources/maps/~map.xml")));

        QByteArray listing;
        QCOMPARE(run(QStringLiteral("tar"), {QStringLiteral("-tf"), QStringLiteral("p.tar")}, dir.path(),
                     &listing),
                 0);
        // The listing must be exact: the map first, then the devices in map order, PWR and then
        // OBC, with no cam.xml.
        QCOMPARE(listing, QByteArray("./resources/maps/map.xml\n./resources/devices/power_unit.xml\n"
                                     "./resources/devices/obc.xml\n"));
        QVERIFY(QDir().mkdir(QStringLiteral("x")));
        QCOMPARE(run(QStringLiteral("tar"), {QStringLiteral("-xf"), QStringLiteral("../p.tar")},
                     dir.filePath(QStringLiteral("x"))),
                 0);
        // The map saved in the archive names PWR and OBC but not CAM.
        const QByteArray saved = readFile(QStringLiteral("x/resources/maps/map.xml"));
        QVERIFY(saved.contains("PWR") && saved.contains("OBC") && !saved.contains("CAM"));
    }
    // The starting folder is restored for the tests that follow.
    QDir::setCurrent(m_oldCwd);
}

// However many devices of the map have no description file, each is named: the map bounds them,
// so the limit of their place in the code (200 lines a minute) sums none of them up.
void tst_DeviceProfile::everyDeviceWithoutDescriptionIsNamed()
{
    ModelTestFixture fx;
    // There are 300 models, X0 to X299, at addresses 2 to 301; none has a description file, and
    // loadAllDevices is not called.
    const int devices = 300;
    QByteArray map =
        "<Orbitak><OrbitakName>Sat</OrbitakName><CenterAddr>1</CenterAddr><System><SysName>S</SysName>"
        "<Module><ModName>M</ModName>";
    for (int i = 0; i < devices; ++i)
        map +=
            QStringLiteral("<Device><DevModel>X%1</DevModel><DevName>d</DevName><DevAddress>%2</DevAddress>"
                           "</Device>")
                .arg(i)
                .arg(i + 2)
                .toUtf8();
    map += "</Module></System></Orbitak>";
    QVERIFY(writeFile(QStringLiteral("resources/maps/map.xml"), map));
    TelbusDataModel data;
    TreeModel tree(&data, {QStringLiteral("resources/maps/map.xml")});
    QuietOperatorDialogs dialogs;
    DeviceProfile profile(&dialogs, &tree, &data);
    LimitedLines limited;
    // With no device files, the only member is the map.
    QCOMPARE(profile.members(QStringLiteral("map.xml")).size(), 1);
    const QStringList lines = LimitedLines::atEnd();
    const QString unnamed =
        LimitedLines::unnamed(lines, "^No description file for device model X(\\d+)$", devices);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
}

void tst_DeviceProfile::savedNameGetsItsEnding_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    // A missing ending gets .tar added, an upper-case .TAR is kept as it is, and any other ending
    // gets .tar appended after it.
    QTest::newRow("no ending") << "p"
                               << "p.tar";
    QTest::newRow("upper case ending kept") << "p.TAR"
                                            << "p.TAR";
    QTest::newRow("another ending") << "p.zip"
                                    << "p.zip.tar";
}

// "Load device profile" lists *.tar: a name typed without it would save a profile no one finds.
void tst_DeviceProfile::savedNameGetsItsEnding()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QVERIFY(writeFile(QStringLiteral("resources/devices/obc.xml"), QByteArray(Device).replace("%1", "OBC")));
    QVERIFY(writeFile(QStringLiteral("resources/maps/map.xml"), R"(<?xml version="1.0"?>
<Orbitak><OrbitakName>Sat</OrbitakName><OrbitakDesc>t</OrbitakDesc><CenterAddr>0x01</CenterAddr>
  <System><SysName>S</SysName><SysDesc>s</SysDesc>
    <Module><ModName>B</ModName><ModDesc>b</ModDesc>
      <Device><DevModel>OBC</DevModel><DevName>o</DevName><DevDesc>d</DevDesc><DevAddress>0x2B</DevAddress></Device>
    </Module>
  </System>
</Orbitak>
)"));
    {
        TelbusDataModel data;
        data.loadAllDevices();
        TreeModel tree(&data, {QStringLiteral("resources/maps/map.xml")});
        QuietOperatorDialogs dialogs;
        DeviceProfile profile(&dialogs, &tree, &data);
        // The typed name is relative, so the file lands in the temporary current folder.
        dialogs.fileAnswers << typed;
        QVERIFY(profile.saveProfile());
        // Exactly one file matching p* must exist, with the expected name.
        QCOMPARE(QDir().entryList({QStringLiteral("p*")}, QDir::Files), QStringList{file});
        QByteArray listing;
        QCOMPARE(run(QStringLiteral("tar"), {QStringLiteral("-tf"), file}, dir.path(), &listing), 0);
        QVERIFY(listing.contains("./resources/maps/map.xml"));
    }
    QDir::setCurrent(m_oldCwd);
}

void tst_DeviceProfile::loadAsksFirst()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QVERIFY(writeFile(QStringLiteral("src/map.xml"), "<new/>"));
    QVERIFY(writeFile(QStringLiteral("resources/maps/map.xml"), "<old/>"));
    QVERIFY(CTarSerializer().writeArchive(
        QStringLiteral("p.tar"),
        QList<CTarSerializer::Member>{
            {QStringLiteral("src/map.xml"), QStringLiteral("./resources/maps/map.xml")}}));
    QVERIFY(writeFile(QStringLiteral("bad.tar"), "not an archive"));
    QuietOperatorDialogs dialogs;
    // The tree and data pointers are null; loading in this test uses only the dialogs and the
    // files.
    DeviceProfile profile(&dialogs, nullptr, nullptr);

    dialogs.fileAnswers << QStringLiteral("p.tar");
    QVERIFY(!profile.loadProfile()); // the safe answer is Cancel
    QCOMPARE(readFile(QStringLiteral("resources/maps/map.xml")), QByteArray("<old/>"));
    // The confirmation question was asked before anything was written.
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Question).last().text,
             QStringLiteral("Updating the tree: please confirm!"));

    dialogs.fileAnswers << QStringLiteral("p.tar");
    // After Ok, the archive's map replaces resources/maps/map.xml.
    dialogs.questionAnswers << QMessageBox::Ok;
    QVERIFY(profile.loadProfile());
    QCOMPARE(readFile(QStringLiteral("resources/maps/map.xml")), QByteArray("<new/>"));
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Information).last().text,
             QStringLiteral("Please restart Zelmont Application to apply changes"));

    // An archive that does not parse is answered with a warning and false, even after Ok.
    dialogs.fileAnswers << QStringLiteral("bad.tar");
    dialogs.questionAnswers << QMessageBox::Ok;
    QVERIFY(!profile.loadProfile());
    QCOMPARE(dialogs.shownOf(OperatorDialogs::Kind::Warning).last().text,
             QStringLiteral("Loading profile failed!"));
    // The starting folder is restored.
    QDir::setCurrent(m_oldCwd);
}

QTEST_MAIN(tst_DeviceProfile)
#include "tst_device_profile.moc"
