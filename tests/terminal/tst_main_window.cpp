/*
 * Drives MainWindow through MainWindowFixture. init starts a fresh fixture for each test, and each
 * test builds its window with makeWindow, sometimes passing setting lines such as server_allow=0.
 * Tests then wait for the connection to the fixture's server, click named child widgets and
 * compare what arrived in m_received, or what m_prompt recorded as questions and failures. They
 * cover parsing of the server address and when the telnet client and engine are replaced, the
 * lines typed for transfers and camera commands, refusal of unsafe photo names, the panes'
 * scrollback bound and long-line breaking, the Return key, the resume/YMODEM checkboxes, and the
 * title and about dialog.
 */
#include "c_settings_dialog.h"
#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "main_window_fixture.h"
#include "thread_lateness.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTextBlock>
#include <QtTest>

// The window's own behaviour: the server address and the settings, the lines it types, the camera
// commands, its text panes and its title. What becomes of the received stream, the logs and the
// transfers is in tst_main_window_stream.
class TstMainWindow : public QObject, private MainWindowFixture
{
    Q_OBJECT
private slots:
    void init() { startFixture(); }
    void cleanup() { stopFixture(); }
    void serverAddress_data();
    void serverAddress();
    void unchangedAddressKeepsClient();
    void settingsDialogAppliesAddress();
    void typedTransferLines_data();
    void typedTransferLines();
    void cameraCommands();
    void removeAsksWithExactNames();
    void refusedPhotoNamesSendNothing();
    void terminalPaneKeepsItsBound_data();
    void terminalPaneKeepsItsBound();
    void longLineKeepsWindowLive();
    void returnInSendLine();
    void ymodemDisablesResume();
    void titleAndAbout();
};

void TstMainWindow::serverAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("client");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("no colon gives 60015") << "127.0.0.1" << true << "127.0.0.1" << 60015;
    QTest::newRow("host and port") << "127.0.0.1:60002" << true << "127.0.0.1" << 60002;
    QTest::newRow("localhost") << "localhost:60255" << true << "localhost" << 60255;
    QTest::newRow("ends in the colon") << "127.0.0.1:" << false << "127.0.0.1" << 0;
    QTest::newRow("no host") << ":60002" << false << "" << 60002;
    // 65536 needs more than 16 bits, so the address is refused even though the port is a number.
    QTest::newRow("port too large") << "127.0.0.1:65536" << false << "127.0.0.1" << 0;
    QTest::newRow("port not a number") << "127.0.0.1:6x" << false << "127.0.0.1" << 0;
}

void TstMainWindow::serverAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, client);
    QFETCH(QString, host);
    QFETCH(int, port);
    // With server_allow=0 the window starts without a client, and the label shows the fixture's
    // server address as unused.
    makeWindow({QStringLiteral("server_allow=0")});
    QVERIFY(!m_window->client());
    QTRY_COMPARE(child<QLabel>("connectionLabel")->text(),
                 QStringLiteral("127.0.0.1:%1 : не используется").arg(m_server->serverPort()));
    m_window->applyServerAddress(address, true);
    // The client and the engine are created together, or neither is.
    QCOMPARE(m_window->client() != nullptr, client);
    QCOMPARE(m_window->engine() != nullptr, client);
    if (client) {
        QCOMPARE(m_window->host(), host);
        QCOMPARE(int(m_window->port()), port);
    } else {
        // Every refused address leaves no client, and the label repeats the address as it was
        // typed.
        QTRY_COMPARE(child<QLabel>("connectionLabel")->text(), address + " : Server: invalid address");
    }
}

void TstMainWindow::unchangedAddressKeepsClient()
{
    makeWindow();
    QVERIFY(waitConnected());
    QPointer<CTelnetClient> first = m_window->client();
    QPointer<CZModem> engine = m_window->engine();
    const QString same = QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort());
    m_window->applyServerAddress(same, true);
    // Flushing deferred deletes means that if the client or engine had been replaced and deleted,
    // the QPointers would now be null and the comparisons below would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_window->client(), first.data());
    QCOMPARE(m_window->engine(), engine.data());
    // Applying the same address again does not even reconnect: the old client is still ConnOk.
    QCOMPARE(first->connState(), CTelnetClient::ConnOk);

    // another port replaces both; the old ones go with deleteLater
    m_window->applyServerAddress(QStringLiteral("127.0.0.1:1"), true);
    QVERIFY(m_window->client() != first.data());
    QVERIFY(m_window->engine() != engine.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(engine.isNull());
    // Nothing listens on port 1, so the new client ends in a Server error on the label.
    QTRY_VERIFY(child<QLabel>("connectionLabel")->text().startsWith("127.0.0.1:1 : Server: "));
}

void TstMainWindow::settingsDialogAppliesAddress()
{
    makeWindow();
    QVERIFY(waitConnected());
    QPointer<CTelnetClient> first = m_window->client();
    // The zero-delay timer fires inside the modal dialog's event loop once the click opens it. It
    // fills in ServerAddress and accepts the dialog, and the click then returns.
    auto acceptWith = [](const QString &address) {
        QTimer::singleShot(0, [address] {
            auto *d = qobject_cast<CSettingsDialog *>(QApplication::activeModalWidget());
            QVERIFY(d);
            d->findChild<QLineEdit *>("ServerAddress")->setText(address);
            d->accept();
        });
    };
    acceptWith(QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort()));
    // An address that matches the current one keeps the same client connected.
    child<QPushButton>("settingsButton")->click();
    QCOMPARE(m_window->client(), first.data());
    QCOMPARE(first->connState(), CTelnetClient::ConnOk);

    acceptWith(QStringLiteral("127.0.0.1:2"));
    child<QPushButton>("settingsButton")->click();
    QVERIFY(m_window->client() != first.data());
    QCOMPARE(int(m_window->port()), 2);
    // Accepting the dialog writes the settings to the ini file in the working directory.
    QVERIFY(QFile(QStringLiteral("zelmont_telnet.ini")).open(QIODevice::ReadOnly));
}

void TstMainWindow::typedTransferLines_data()
{
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("ymodem");
    QTest::addColumn<bool>("resume");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QByteArray>("typed");

    // receive: the remote sender; resume and overwrite only change the local receiver
    const QByteArray name = "'my file'\\''s.bin'";
    // The file name is shell-quoted, and its apostrophe is written as '\'' inside the single
    // quotes. With crlf, sz is preceded by a CR LF and the line ends in CR LF, while sb only ends
    // in CR LF. The window options appear only on the sz line.
    struct Rx
    {
        bool ymodem, crlf, window;
        QByteArray typed;
    };
    const Rx rx[] = {
        {false, false, false, "sz " + name + "\n"},
        {false, true, false, "\r\nsz " + name + "\r\n"},
        {false, false, true, "sz -w 1024 -L 512 -l 512 " + name + "\n"},
        {false, true, true, "\r\nsz -w 1024 -L 512 -l 512 " + name + "\r\n"},
        {true, false, false, "sb " + name + "\n"},
        {true, true, false, "sb " + name + "\r\n"},
        {true, false, true, "sb " + name + "\n"},
        {true, true, true, "sb " + name + "\r\n"},
    };
    // Resume and overwrite never change the typed receive line, so each of the 8 lines is expected
    // for all 4 flag combinations, 32 rows in all.
    for (const Rx &r : rx)
        for (int flags = 0; flags < 4; ++flags) {
            const bool resume = flags & 1, overwrite = flags & 2;
            QTest::addRow("receive y%d r%d o%d c%d w%d", r.ymodem, resume, overwrite, r.crlf, r.window)
                << false << r.ymodem << resume << overwrite << r.crlf << r.window << r.typed;
        }

    // send: the remote receiver; the window only changes the local sender
    struct Tx
    {
        bool ymodem, resume, overwrite, crlf;
        QByteArray typed;
    };
    // The resume flag adds -r and overwrite adds -y to rz; rb takes -y but never -r.
    const Tx tx[] = {
        {false, false, false, false, "rz -q\n"},     {false, false, false, true, "rz -q\r\n"},
        {false, false, true, false, "rz -q -y\n"},   {false, false, true, true, "rz -q -y\r\n"},
        {false, true, false, false, "rz -q -r\n"},   {false, true, false, true, "rz -q -r\r\n"},
        {false, true, true, false, "rz -q -y -r\n"}, {false, true, true, true, "rz -q -y -r\r\n"},
        {true, false, false, false, "rb -q\n"},      {true, false, false, true, "rb -q\r\n"},
        {true, false, true, false, "rb -q -y\n"},    {true, false, true, true, "rb -q -y\r\n"},
        {true, true, false, false, "rb -q\n"},       {true, true, false, true, "rb -q\r\n"},
        {true, true, true, false, "rb -q -y\n"},     {true, true, true, true, "rb -q -y\r\n"},
    };
    // The window setting never changes the typed send line, so every send line appears twice, 32
    // rows in all.
    for (const Tx &t : tx)
        for (int window = 0; window < 2; ++window)
            QTest::addRow("send y%d r%d o%d c%d w%d", t.ymodem, t.resume, t.overwrite, t.crlf, window)
                << true << t.ymodem << t.resume << t.overwrite << t.crlf << bool(window) << t.typed;
}

void TstMainWindow::typedTransferLines()
{
    QFETCH(bool, send);
    QFETCH(bool, ymodem);
    QFETCH(bool, resume);
    QFETCH(bool, overwrite);
    QFETCH(bool, crlf);
    QFETCH(bool, window);
    QFETCH(QByteArray, typed);

    // The window setting is read when the window is built, so it is passed to makeWindow and not
    // set on a widget afterwards.
    makeWindow({window ? QStringLiteral("zmodem_window_allow=1") : QStringLiteral("zmodem_window_allow=0")});
    QVERIFY(waitConnected());
    child<QCheckBox>("ymodemCheckBox")->setChecked(ymodem);
    child<QCheckBox>("resumeCheckBox")->setChecked(resume);
    child<QCheckBox>("overwriteCheckBox")->setChecked(overwrite);
    child<QCheckBox>("crlfCheckBox")->setChecked(crlf);
    child<QLineEdit>("fileLineEdit")->setText(QStringLiteral("my file's.bin"));
    QFile local(QStringLiteral("local.bin"));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("data");
    local.close();
    // m_prompt is given the absolute path of local.bin for the send, while fileLineEdit holds the
    // remote name that is quoted in the typed line.
    m_prompt.setFileToSend(QFileInfo(local).absoluteFilePath());

    QElapsedTimer settle;
    // The condition waits until at least the typed line has arrived, then waits 150 ms more, so
    // any extra text typed after it would be caught in m_received too.
    runTransfer([&] { child<QPushButton>(send ? "sendfileButton" : "receiveButton")->click(); },
                [&] {
                    if (m_received.size() < typed.size())
                        return false;
                    if (!settle.isValid())
                        settle.start();
                    return settle.elapsed() > 150;
                });
    QCOMPARE(m_received.left(typed.size()), typed);
    // what follows is the local engine's protocol, not more typed text
    const QByteArray rest = m_received.mid(typed.size());
    // The first byte after the typed line has to be one of the four listed, so a repeated command
    // or other typed text fails the check.
    QVERIFY2(rest.isEmpty() || QByteArray("*Cr\x18").contains(rest.at(0)), rest.left(20).toHex().constData());
}

void TstMainWindow::cameraCommands()
{
    makeWindow();
    QVERIFY(waitConnected());
    auto *list = child<QLineEdit>("lePhotoList");
    // A pattern goes after the quoted photo directory without quotes, so the remote shell expands
    // it. A list of names, as set below, lists the whole directory.
    list->setText(QStringLiteral("img*"));
    child<QPushButton>("ListPhotosButton")->click();
    child<QPushButton>("shotButton")->click();
    list->setText(QStringLiteral("img1 img2"));
    child<QPushButton>("ListPhotosButton")->click();
    QTRY_COMPARE(m_received, QByteArray("ls -l '/home/user1/photos'/img*\n"
                                        "/home/pi/scripts/shot.sh 0 jpg\n"
                                        "ls -l '/home/user1/photos'\n"));

    // encodeThumb only fills outLineEdit with a convert command for the first name; nothing is
    // sent.
    child<QPushButton>("encodeThumb")->click();
    QCOMPARE(child<QLineEdit>("outLineEdit")->text(),
             QStringLiteral("convert '/home/user1/photos/img1.jpg' -resize '1024x768' -quality '50' "
                            "'/home/user1/thumbs/img1.jpg'"));
    // The archive is named after the names joined by '-', and every thumb path is followed by a
    // space.
    child<QPushButton>("tarThumbs")->click();
    QCOMPARE(
        child<QLineEdit>("outLineEdit")->text(),
        QStringLiteral(
            "tar -zcvf 'img1-img2.tar.gz' '/home/user1/thumbs/img1.jpg' '/home/user1/thumbs/img2.jpg' "));
    child<QPushButton>("receiveThumbsButton")->click();
    QCOMPARE(child<QLineEdit>("fileLineEdit")->text(), QStringLiteral("img1-img2.tar.gz"));
    // With an empty list, tarThumbs and receiveThumbsButton both leave their fields empty without
    // recording a failure.
    list->clear();
    child<QPushButton>("tarThumbs")->click();
    QCOMPARE(child<QLineEdit>("outLineEdit")->text(), QString());
    child<QPushButton>("receiveThumbsButton")->click();
    QCOMPARE(child<QLineEdit>("fileLineEdit")->text(), QString());
    QVERIFY(m_prompt.failures().isEmpty());
}

void TstMainWindow::removeAsksWithExactNames()
{
    makeWindow();
    QVERIFY(waitConnected());
    child<QLineEdit>("lePhotoList")->setText(QStringLiteral("a b c"));
    // A declined confirmation must send nothing. The question names the photo and the thumb of
    // each listed name, and a and c are checked here.
    m_prompt.setConfirmAnswer(false);
    child<QPushButton>("removePhotosButton")->click();
    QCOMPARE(m_prompt.questions().size(), 1);
    QVERIFY(m_prompt.questions().first().startsWith("Remove photo files?\n"));
    for (const char *f : {"/home/user1/photos/a.jpg", "/home/user1/thumbs/a.jpg", "/home/user1/photos/c.jpg",
                          "/home/user1/thumbs/c.jpg"})
        QVERIFY(m_prompt.questions().first().contains(QLatin1String(f)));
    QTest::qWait(200); // proves that nothing is sent: a short window, as there is no event to wait for
    QCOMPARE(m_received, QByteArray());

    // Once confirmed, the photo and then the thumb of each name are removed in list order, each
    // with its own rm -v line.
    m_prompt.setConfirmAnswer(true);
    child<QPushButton>("removePhotosButton")->click();
    QTRY_COMPARE(m_received,
                 QByteArray("rm -v '/home/user1/photos/a.jpg'\nrm -v '/home/user1/thumbs/a.jpg'\n"
                            "rm -v '/home/user1/photos/b.jpg'\nrm -v '/home/user1/thumbs/b.jpg'\n"
                            "rm -v '/home/user1/photos/c.jpg'\nrm -v '/home/user1/thumbs/c.jpg'\n"));
}

void TstMainWindow::refusedPhotoNamesSendNothing()
{
    makeWindow();
    QVERIFY(waitConnected());
    m_prompt.setConfirmAnswer(true);
    child<QLineEdit>("outLineEdit")->setText(QStringLiteral("kept"));
    // Each list is refused by all three buttons; "*" is refused here, while the List button
    // accepts a pattern such as img*.
    const char *lists[] = {"*", "../b a", "a;reboot", "$(id)", "img[1]"};
    for (const char *l : lists) {
        child<QLineEdit>("lePhotoList")->setText(QLatin1String(l));
        child<QPushButton>("removePhotosButton")->click();
        child<QPushButton>("encodeThumb")->click();
        child<QPushButton>("tarThumbs")->click();
    }
    child<QLineEdit>("lePhotoList")->setText(QStringLiteral("*;reboot"));
    child<QPushButton>("ListPhotosButton")->click();
    QTest::qWait(200); // proves that nothing is sent: a short window, as there is no event to wait for
    QCOMPARE(m_received, QByteArray());
    QVERIFY(m_prompt.questions().isEmpty());
    // Five lists times three buttons, plus the refused list for the List button, make 16 failures.
    // No question is asked and outLineEdit keeps its text.
    QCOMPARE(m_prompt.failures().size(), 5 * 3 + 1);
    QCOMPARE(child<QLineEdit>("outLineEdit")->text(), QStringLiteral("kept"));
}

// Both panes keep a fixed scrollback, as a terminal does; what scrolls out of a pane is still in the
// traffic dump or the transfer log file.
void TstMainWindow::terminalPaneKeepsItsBound_data()
{
    QTest::addColumn<QString>("feed");
    QTest::newRow("lines as the device sends them") << "device";
    QTest::newRow("one insert of many lines") << "insert";
    QTest::newRow("transfer log lines during a receive") << "transfer";
}

// Fed more lines than its bound, a pane holds exactly the bound, the newest lines, and marks
// nothing dropped. The dump still holds every byte the device sent, and the transfer log file every
// line of the transfer (both while the disk is above their floor).
void TstMainWindow::terminalPaneKeepsItsBound()
{
    QFETCH(QString, feed);
    makeWindow();
    QCOMPARE(m_window->paneBound(), int(MainWindow::kPaneBlocks));
    QVERIFY(waitConnected());
    // A bound of 100 keeps the test fast while still being far below the 8000 lines fed in.
    constexpr int bound = 100;
    m_window->setPaneBound(bound);
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    auto *log = child<QPlainTextEdit>("logPlainTextEdit");
    if (feed == QLatin1String("transfer")) {
        QString logFile;
        // The condition writes 8000 log lines as soon as the engine is receiving, so they all go
        // into this transfer's log file.
        runTransfer([&] { child<QPushButton>("receiveButton")->click(); },
                    [&] {
                        if (!m_window->engine()->isReceiving())
                            return false;
                        logFile = m_window->engine()->lastLogFile();
                        for (int i = 0; i < 8000; ++i)
                            m_window->engine()->logLine(QStringLiteral("log line %1").arg(i));
                        return true;
                    });
        QVERIFY(!logFile.isEmpty());
        QFile file(logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Splitting on CR LF leaves an empty last element after the final line end; mid(size - 1 -
        // 100, 100) therefore takes the last 100 real lines.
        const QStringList kept = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        QVERIFY2(kept.size() > 8000 + 2, qPrintable(QString::number(kept.size())));
        // The file keeps every line even though the pane shows only 100 of them.
        QCOMPARE(kept.filter(QStringLiteral(": log line ")).size(), 8000);
        QVERIFY(kept.first().endsWith(QStringLiteral(": File receive started")));
        // appended lines leave no empty block behind them: the pane is the file's last lines
        QCOMPARE(log->document()->blockCount(), bound);
        QCOMPARE(log->toPlainText(), (kept.mid(kept.size() - 1 - bound, bound)).join(QLatin1Char('\n')));
        QVERIFY(log->toPlainText().contains(QStringLiteral(": log line 7999\n")));
        QVERIFY(pane->toPlainText().isEmpty());
        return;
    }
    QByteArray lines;
    for (int i = 0; i < 8000; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    // insert hands the data straight to the receive slot and skips the socket, so only the device
    // feed is checked against the dump below.
    if (feed == QLatin1String("insert"))
        m_window->slot_telnet_RX_message(lines);
    else
        m_conn->write(lines);
    QTRY_VERIFY(pane->toPlainText().endsWith("line 7999\n"));
    // the last block is the empty one after the final line end
    QCOMPARE(pane->document()->blockCount(), bound);
    QCOMPARE(pane->toPlainText(), QString::fromLatin1(lines.mid(lines.indexOf("line 7901\n"))));
    QVERIFY(!pane->toPlainText().contains(QStringLiteral("not shown")));
    QVERIFY(log->toPlainText().isEmpty());
    if (feed == QLatin1String("device"))
        QTRY_COMPARE(dumpedInBytes(), qint64(lines.size()));
}

// A device that sends one endless line: the pane goes on in new blocks of a bounded length, so each
// chunk costs the same and the window stays live; nothing is lost or changed but the added breaks.
void TstMainWindow::longLineKeepsWindowLive()
{
    makeWindow();
    QVERIFY(waitConnected());
    auto *pane = child<QPlainTextEdit>("inPlainTextEdit");
    // 13 UTF-16 units in 15 bytes: an odd length, so a block's end falls on every place of the
    // pattern, between the two halves of its pair too
    const QByteArray unit = "0123456789a\xf0\x9f\x98\x80";
    QByteArray line;
    // 2 << 20 bytes is 2 MiB, built from whole 15-byte units.
    while (line.size() < (2 << 20))
        line += unit;
    const QString expected = QString::fromUtf8(line);

    // A 50 ms timer of the window: how late its ticks come of the GUI thread's own doing, whether it
    // works or blocks; the time a busy machine kept the thread from a core is left out.
    LatenessProbe probe(50);
    // one 4 KiB chunk at a time, the next once the last has left
    int sent = 0;
    QTimer writer;
    connect(&writer, &QTimer::timeout, this, [&] {
        // A chunk is written only once the previous one has left the socket, so the window is
        // never given more than 4 KiB at a time.
        if (!m_conn || m_conn->bytesToWrite() > 0)
            return;
        if (sent >= line.size()) {
            writer.stop();
            return;
        }
        const QByteArray chunk = line.mid(sent, 4096);
        m_conn->write(chunk);
        sent += chunk.size();
    });
    writer.start(0);
    // characterCount counts one separator per block, so subtracting blockCount leaves the UTF-16
    // units shown.
    const auto shown = [&] { return pane->document()->characterCount() - pane->document()->blockCount(); };
    // The wait also ends once the window has been 450 ms late, so a stalled window fails at the
    // check on probe.worst() below instead of running for the full 120 s.
    QTRY_VERIFY_WITH_TIMEOUT(shown() >= expected.size() || probe.worst() >= 450, 120000);
    // "End line" with its echo on the same line reaches the wire at once
    child<QPushButton>("resetButton")->click();
    // resetButton sends " \n" at once, even while the long line is still being shown.
    QTRY_VERIFY(m_received.endsWith(" \n"));
    QTest::qWait(100);
    probe.stop();
    qInfo("the window beside the line: %s", qUtf8Printable(probe.summary()));
    QVERIFY2(probe.worst() < 450, qPrintable(probe.summary()));

    QString text = pane->toPlainText();
    QVERIFY(text.endsWith(QLatin1String(" \n")));
    text.chop(2);
    // Removing the inserted breaks must give back the sent text exactly: breaks are the only
    // change.
    QVERIFY(QString(text).remove(QLatin1Char('\n')) == expected);
    // full blocks but for the last line's rest (with the echo) and the empty block after it
    const QTextDocument *doc = pane->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        QVERIFY(t.size() <= 4096);
        // A block may hold 4095 units when a surrogate pair would have crossed its end and moved
        // whole to the next block; only the last two blocks may be shorter.
        QVERIFY(b.blockNumber() >= doc->blockCount() - 2 || t.size() >= 4095);
        QVERIFY(t.isEmpty() || !t.at(t.size() - 1).isHighSurrogate());
    }
}

void TstMainWindow::returnInSendLine()
{
    makeWindow();
    QVERIFY(waitConnected());
    auto *out = child<QLineEdit>("outLineEdit");
    out->setText(QStringLiteral("uptime"));
    // Return sends the line with \n and keeps the text in the field.
    QTest::keyClick(out, Qt::Key_Return);
    QTRY_COMPARE(m_received, QByteArray("uptime\n"));
    QCOMPARE(out->text(), QStringLiteral("uptime"));
    auto *file = child<QLineEdit>("fileLineEdit");
    file->setText(QStringLiteral("x"));
    // Return in the file field sends nothing, as the next comparison shows: only " \n" from the
    // reset follows "uptime\n".
    QTest::keyClick(file, Qt::Key_Return);
    child<QCheckBox>("crlfCheckBox")->setChecked(false);
    // With crlf unchecked, the reset sends " \n" rather than ending the line with CR LF.
    child<QPushButton>("resetButton")->click();
    QTRY_COMPARE(m_received, QByteArray("uptime\n \n"));
}

void TstMainWindow::ymodemDisablesResume()
{
    makeWindow({QStringLiteral("server_allow=0")});
    auto *resume = child<QCheckBox>("resumeCheckBox");
    resume->setChecked(true);
    child<QCheckBox>("ymodemCheckBox")->setChecked(true);
    QVERIFY(!resume->isChecked());
    QVERIFY(!resume->isEnabled());
    // Unchecking YMODEM enables resume again but does not restore its earlier check.
    child<QCheckBox>("ymodemCheckBox")->setChecked(false);
    QVERIFY(!resume->isChecked());
    QVERIFY(resume->isEnabled());
}

void TstMainWindow::titleAndAbout()
{
    makeWindow({QStringLiteral("server_allow=0")});
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Zelmont Telnet v1.3.release"));
    child<QPushButton>("aboutButton")->click();
    // Each click opens a new visible dialog; a second click does not reuse the first one, so two
    // are found.
    child<QPushButton>("aboutButton")->click();
    QList<QDialog *> dialogs;
    for (QDialog *d : m_window->findChildren<QDialog *>())
        if (d->windowTitle() == QLatin1String("About Zelmont Telnet...") && d->isVisible())
            dialogs << d;
    QCOMPARE(dialogs.size(), 2);
    auto *label = dialogs.first()->findChild<QLabel *>();
    QCOMPARE(label->text(),
             QStringLiteral("Zelmont Control Center 2.0\n\nZelmont Telnet\nVersion: v1.3.release"));
    // "Ok" acts on press and the dialog goes away
    QPushButton *ok = nullptr;
    for (QPushButton *b : dialogs.first()->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Ok"))
            ok = b;
    QVERIFY(ok);
    QPointer<QDialog> first = dialogs.first();
    // "Ok" acts on its pressed signal, not on clicked; the dialog is removed with deleteLater,
    // which the flush below carries out.
    emit ok->pressed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
}

// QTEST_MAIN creates a QApplication, which the widgets under test require; the other files here
// use the GUI-less main.
QTEST_MAIN(TstMainWindow)
#include "tst_main_window.moc"
