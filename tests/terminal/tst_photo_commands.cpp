/*
 * Table-driven tests of PhotoCommands, which turns a blank-separated list of photo names into
 * shell lines: a convert line, a tar line for the thumbnails, an ls line, rm lines, and a
 * confirmation question. Most tests use a default-constructed Settings, whose folders, jpg
 * extension, 1024x768 size and quality 50 are pinned by the expected strings. One test sets every
 * field by hand. names() splits the text, and refusal() and nameAllowed() decide which names may
 * reach a line. listLine() takes its own single pattern and fills an error text when it refuses.
 */
#include "photo_commands.h"

#include <QtTest>

class TstPhotoCommands : public QObject
{
    Q_OBJECT
private slots:
    void linesForListTexts_data();
    void linesForListTexts();
    void names_data();
    void names();
    void listLine_data();
    void listLine();
    void removeLinesAndQuestion();
    void quotedFolders();
    void longArchiveName();
};

namespace {
// The default photo and thumbnail folders as they appear inside an expected line: an opening
// apostrophe and a trailing slash, so that a file name and the closing apostrophe follow, as in P
// + "img1.jpg'".
const QString P = QStringLiteral("'/home/user1/photos/");
const QString T = QStringLiteral("'/home/user1/thumbs/");
} // namespace

// The encode column holds a convert line for the first name only, even when two names are given.
// Each thumbnail path in the tar line is followed by a blank. The archive name joins the first and
// last names with a dash, and a single name gets no dash.
void TstPhotoCommands::linesForListTexts_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("tar");
    QTest::addColumn<QString>("archive");
    QTest::newRow("two names") << "img1 img2"
                               << "convert " + P + "img1.jpg' -resize '1024x768' -quality '50' " + T +
                                      "img1.jpg'"
                               << "tar -zcvf 'img1-img2.tar.gz' " + T + "img1.jpg' " + T + "img2.jpg' "
                               << "img1-img2.tar.gz";
    // Doubled inner blanks and outer blanks give the same result as "img1 img2", so runs of blanks
    // count as one separator and empty parts are dropped.
    QTest::newRow("double and outer blanks")
        << "  img1  img2 "
        << "convert " + P + "img1.jpg' -resize '1024x768' -quality '50' " + T + "img1.jpg'"
        << "tar -zcvf 'img1-img2.tar.gz' " + T + "img1.jpg' " + T + "img2.jpg' "
        << "img1-img2.tar.gz";
    QTest::newRow("one name, no dash")
        << "img1"
        << "convert " + P + "img1.jpg' -resize '1024x768' -quality '50' " + T + "img1.jpg'"
        << "tar -zcvf 'img1.tar.gz' " + T + "img1.jpg' "
        << "img1.tar.gz";
    // With no names, every line and the archive name are empty strings rather than commands with
    // no file arguments.
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("blanks only") << "   "
                                 << ""
                                 << ""
                                 << "";
}

void TstPhotoCommands::linesForListTexts()
{
    QFETCH(QString, list);
    QFETCH(QString, encode);
    QFETCH(QString, tar);
    QFETCH(QString, archive);
    const PhotoCommands::Settings s;
    const QStringList names = PhotoCommands::names(list);
    // Every row here has to pass the name check, and refusal() returns an empty string both when
    // all names are allowed and when there are none.
    QCOMPARE(PhotoCommands::refusal(names), QString());
    QCOMPARE(PhotoCommands::encodeLine(s, names), encode);
    QCOMPARE(PhotoCommands::tarLine(s, names), tar);
    QCOMPARE(PhotoCommands::archiveName(names), archive);
}

// Letters, digits, underscore, dash and a single dot are accepted. Each rejected row carries one
// other kind of character: a slash, "..", glob characters, shell metacharacters, an apostrophe, a
// tilde, a tab, or non-ASCII letters.
void TstPhotoCommands::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("plain") << "img_01-a.b" << true;
    QTest::newRow("slash") << "../etc/passwd" << false;
    QTest::newRow("folder") << "a/b" << false;
    QTest::newRow("dot dot") << "a..b" << false;
    QTest::newRow("star") << "*" << false;
    QTest::newRow("question mark") << "img?" << false;
    QTest::newRow("bracket glob") << "img[12]" << false;
    QTest::newRow("semicolon") << "a;reboot" << false;
    QTest::newRow("dollar") << "$(id)" << false;
    QTest::newRow("backquote") << "`id`" << false;
    QTest::newRow("apostrophe") << "it's" << false;
    QTest::newRow("pipe and ampersand") << "a|b&c" << false;
    QTest::newRow("tilde") << "~root" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("not ascii") << QString::fromUtf8("фото") << false;
}

void TstPhotoCommands::names()
{
    QFETCH(QString, name);
    QFETCH(bool, allowed);
    QCOMPARE(PhotoCommands::nameAllowed(name), allowed);
    // The bad name is placed second so the check must look past an allowed first name. The refusal
    // text has to end with the offending name.
    const QString why = PhotoCommands::refusal({QStringLiteral("good"), name});
    QCOMPARE(why.isEmpty(), allowed);
    if (!allowed)
        QVERIFY(why.endsWith(name));
}

// listLine() accepts at most one word. A word with glob characters is appended after the quoted
// folder, outside the apostrophes so the remote shell expands it. A plain name or empty text lists
// the whole folder. Two words, a climbing pattern, or a pattern carrying metacharacters give an
// empty line.
void TstPhotoCommands::listLine_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("line");
    QTest::newRow("pattern") << "img*"
                             << "ls -l '/home/user1/photos'/img*";
    QTest::newRow("question mark") << " img?.jpg "
                                   << "ls -l '/home/user1/photos'/img?.jpg";
    QTest::newRow("plain name lists the folder") << "img1"
                                                 << "ls -l '/home/user1/photos'";
    QTest::newRow("empty lists the folder") << ""
                                            << "ls -l '/home/user1/photos'";
    QTest::newRow("two patterns refused") << "img* a*"
                                          << "";
    QTest::newRow("climbing pattern refused") << "../*"
                                              << "";
    QTest::newRow("pattern with command refused") << "*;reboot"
                                                  << "";
    QTest::newRow("pattern with substitution refused") << "$(id)*"
                                                       << "";
}

void TstPhotoCommands::listLine()
{
    QFETCH(QString, list);
    QFETCH(QString, line);
    QString error;
    QCOMPARE(PhotoCommands::listLine(PhotoCommands::Settings(), list, &error), line);
    // The error text must be filled exactly when listLine() returns nothing, so every refusal
    // carries a reason.
    QCOMPARE(error.isEmpty(), !line.isEmpty());
}

void TstPhotoCommands::removeLinesAndQuestion()
{
    // Each name gives two rm -v lines, photo first and then thumbnail, in list order. The question
    // repeats the same paths unquoted, one per line, after a blank line.
    const PhotoCommands::Settings s;
    const QStringList names{"a", "b", "c"};
    QCOMPARE(PhotoCommands::removeLines(s, names),
             QStringList({"rm -v " + P + "a.jpg'", "rm -v " + T + "a.jpg'", "rm -v " + P + "b.jpg'",
                          "rm -v " + T + "b.jpg'", "rm -v " + P + "c.jpg'", "rm -v " + T + "c.jpg'"}));
    QCOMPARE(PhotoCommands::removeQuestion(s, names),
             QStringLiteral("Remove photo files?\n\n"
                            "/home/user1/photos/a.jpg\n/home/user1/thumbs/a.jpg\n"
                            "/home/user1/photos/b.jpg\n/home/user1/thumbs/b.jpg\n"
                            "/home/user1/photos/c.jpg\n/home/user1/thumbs/c.jpg"));
    QVERIFY(PhotoCommands::removeLines(s, {}).isEmpty());
}

// Folders with a blank and an apostrophe. Each path is wrapped in apostrophes, and an inner
// apostrophe becomes '\'' (close, escaped apostrophe, reopen), so /data/o'thumbs/x.png stays one
// shell word. Extension, size and quality come from Settings as well.
void TstPhotoCommands::quotedFolders()
{
    PhotoCommands::Settings s;
    s.photoDir = QStringLiteral("/data/my photos");
    s.thumbDir = QStringLiteral("/data/o'thumbs");
    s.ext = QStringLiteral("png");
    s.resolution = QStringLiteral("640x480");
    s.quality = QStringLiteral("80");
    QCOMPARE(
        PhotoCommands::encodeLine(s, {"x"}),
        QStringLiteral(
            "convert '/data/my photos/x.png' -resize '640x480' -quality '80' '/data/o'\\''thumbs/x.png'"));
    // Called without an error pointer, which listLine() allows.
    QCOMPARE(PhotoCommands::listLine(s, QStringLiteral("x*")), QStringLiteral("ls -l '/data/my photos'/x*"));
}

// With many names, the archive name is first-last-count: 60 names, photo000 to photo059, give
// photo000-photo059-60.tar.gz. The two-name row above carries no count.
void TstPhotoCommands::longArchiveName()
{
    QStringList names;
    // The field width of 3 with '0' fill pads the number, so 7 becomes photo007 and the names sort
    // in list order.
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("photo%1").arg(i, 3, 10, QLatin1Char('0'));
    const QString name = PhotoCommands::archiveName(names);
    QCOMPARE(name, QStringLiteral("photo000-photo059-60.tar.gz"));
    // tarLine() uses the same archive name as its -zcvf target.
    QVERIFY(PhotoCommands::tarLine(PhotoCommands::Settings(), names)
                .startsWith("tar -zcvf 'photo000-photo059-60.tar.gz' "));
}

QTEST_APPLESS_MAIN(TstPhotoCommands)
#include "tst_photo_commands.moc"
