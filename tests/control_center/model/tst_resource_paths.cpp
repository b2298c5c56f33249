/*
 * Pins the two name-cleaning functions of ResourcePaths against exact expected outputs.
 */
#include "resource_paths.h"

#include <QtTest>

class TestResourcePaths : public QObject
{
    Q_OBJECT
private slots:
    void safeFileName_data();
    void safeFileName();
    void visibleFileName();
};

// Slashes, backslashes, spaces and non-ASCII characters each become one underscore. Dots inside a
// name stay, but a name made only of dots, or an empty one, becomes a single underscore.
void TestResourcePaths::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "OBC-2_v1.xml"
                           << "OBC-2_v1.xml";
    QTest::newRow("path") << "../../etc/passwd"
                          << ".._.._etc_passwd";
    QTest::newRow("absolute") << "/tmp/x"
                              << "_tmp_x";
    QTest::newRow("backslash and space") << "a\\b c"
                                         << "a_b_c";
    QTest::newRow("dots only") << ".."
                               << "_";
    QTest::newRow("empty") << ""
                           << "_";
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xD0\x91\xD0\x9A") << "__";
}

void TestResourcePaths::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(ResourcePaths::safeFileName(name), safe);
}

// visibleFileName also replaces leading dots, so none of these results starts with a dot. Inner
// dots stay, and ".." collapses to one underscore.
void TestResourcePaths::visibleFileName()
{
    QCOMPARE(ResourcePaths::visibleFileName(QStringLiteral("../evil")), QStringLiteral("___evil"));
    QCOMPARE(ResourcePaths::visibleFileName(QStringLiteral(".hidden.tle")), QStringLiteral("_hidden.tle"));
    QCOMPARE(ResourcePaths::visibleFileName(QStringLiteral("a..b")), QStringLiteral("a..b"));
    QCOMPARE(ResourcePaths::visibleFileName(QStringLiteral("..")), QStringLiteral("_"));
}

QTEST_GUILESS_MAIN(TestResourcePaths)
#include "tst_resource_paths.moc"
