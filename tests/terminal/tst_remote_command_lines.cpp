/*
 * Tests of RemoteCommandLines, which builds the lines typed into the remote shell to start lrzsz.
 * quote() makes any name a single-quoted shell word. receiveCommand() gives the sz or sb lines for
 * a download, with ZMODEM window options. sendCommand() gives the rz or rb line for an upload.
 * Every result is compared as an exact string.
 */
#include "remote_command_lines.h"

#include <QtTest>

class TstRemoteCommandLines : public QObject
{
    Q_OBJECT
private slots:
    void quote_data();
    void quote();
    void receiveCommand_data();
    void receiveCommand();
    void sendCommand_data();
    void sendCommand();
};

// Quoting wraps the name in apostrophes and turns each inner apostrophe into '\''. Two apostrophes
// give ''\'''\'''. Everything else, including $( ), ;, * and backquotes, stays literal, and the
// empty name becomes ''.
void TstRemoteCommandLines::quote_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << "a.bin"
                           << "'a.bin'";
    QTest::newRow("blank") << "my file.txt"
                           << "'my file.txt'";
    QTest::newRow("apostrophe") << "it's"
                                << "'it'\\''s'";
    QTest::newRow("two apostrophes") << "''"
                                     << "''\\'''\\'''";
    QTest::newRow("command substitution") << "$(reboot)"
                                          << "'$(reboot)'";
    QTest::newRow("separator and glob") << "a; rm -rf * `x`"
                                        << "'a; rm -rf * `x`'";
    QTest::newRow("empty") << ""
                           << "''";
}

void TstRemoteCommandLines::quote()
{
    QFETCH(QString, name);
    QFETCH(QString, word);
    QCOMPARE(RemoteCommandLines::quote(name), word);
}

// A ZMODEM download yields an empty line followed by the sz line, while YMODEM yields only the sb
// line. The -w, -L and -l options appear only for ZMODEM with the window allowed and a nonzero
// size; otherwise sz gets the bare name.
void TstRemoteCommandLines::receiveCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("zmodem window") << "f.bin" << false << true << 1024
                                   << QStringList{"", "sz -w 1024 -L 512 -l 256 'f.bin'"};
    QTest::newRow("zmodem window not allowed")
        << "f.bin" << false << false << 1024 << QStringList{"", "sz 'f.bin'"};
    QTest::newRow("zmodem window size 0") << "f.bin" << false << true << 0 << QStringList{"", "sz 'f.bin'"};
    QTest::newRow("ymodem ignores the window")
        << "f.bin" << true << true << 1024 << QStringList{"sb 'f.bin'"};
    QTest::newRow("ymodem") << "f.bin" << true << false << 0 << QStringList{"sb 'f.bin'"};
    QTest::newRow("path with blank") << "/tmp/a b" << false << false << 0 << QStringList{"", "sz '/tmp/a b'"};
    // A name beginning with a dash is prefixed with ./ so sb takes it as a file and not as
    // options.
    QTest::newRow("leading dash is no option") << "-rf" << true << false << 0 << QStringList{"sb './-rf'"};
    QTest::newRow("metacharacters stay in the name")
        << "x;reboot" << false << true << 1024 << QStringList{"", "sz -w 1024 -L 512 -l 256 'x;reboot'"};
    // An empty name yields no lines at all, not even the empty ZMODEM line.
    QTest::newRow("empty name types nothing") << "" << false << true << 1024 << QStringList{};
    QTest::newRow("empty name, ymodem") << "" << true << false << 0 << QStringList{};
}

void TstRemoteCommandLines::receiveCommand()
{
    QFETCH(QString, name);
    QFETCH(bool, ymodem);
    QFETCH(bool, allowed);
    QFETCH(int, size);
    QFETCH(QStringList, lines);
    RemoteCommandLines::Window w;
    w.allowed = allowed;
    w.size = size;
    // Subpacket and acknowledgement interval are fixed here, which is why every windowed row
    // expects -L 512 -l 256.
    w.subpacket = 512;
    w.ackEvery = 256;
    QCOMPARE(RemoteCommandLines::receiveCommand(name, ymodem, w), lines);
}

// The receiver is rz -q or rb -q. Overwrite adds -y, and resume adds -r only for ZMODEM, after -y
// when both are set.
void TstRemoteCommandLines::sendCommand_data()
{
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<QString>("line");
    QTest::newRow("zmodem") << false << false << false << "rz -q";
    QTest::newRow("zmodem overwrite") << false << true << false << "rz -q -y";
    QTest::newRow("zmodem resume") << false << false << true << "rz -q -r";
    QTest::newRow("zmodem overwrite resume") << false << true << true << "rz -q -y -r";
    QTest::newRow("ymodem") << true << false << false << "rb -q";
    QTest::newRow("ymodem overwrite") << true << true << false << "rb -q -y";
    QTest::newRow("ymodem has no resume") << true << false << true << "rb -q";
    QTest::newRow("ymodem overwrite, no resume") << true << true << true << "rb -q -y";
}

void TstRemoteCommandLines::sendCommand()
{
    QFETCH(bool, ymodem);
    QFETCH(bool, overwrite);
    QFETCH(bool, resume);
    QFETCH(QString, line);
    QCOMPARE(RemoteCommandLines::sendCommand(ymodem, overwrite, resume), line);
}

QTEST_APPLESS_MAIN(TstRemoteCommandLines)
#include "tst_remote_command_lines.moc"
