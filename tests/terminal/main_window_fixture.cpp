/*
 * Test fixture for the terminal's main window. startFixture makes a temporary working folder and a
 * local TCP server that keeps one client at a time and collects what it sends. makeWindow writes
 * an ini file naming that server's port, so it needs startFixture first, then builds and shows the
 * window. waitConnected, runTransfer and dumpedInBytes watch the window, and stopFixture tears
 * everything down.
 */
#include "main_window_fixture.h"

#include "c_telnet_client.h"
#include "c_z_modem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

void MainWindowFixture::startFixture()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    // makeWindow's ini file and dumpedInBytes' logs folder are relative paths, so they land in
    // this fresh folder.
    QDir::setCurrent(m_tmp->path());
    m_server = new QTcpServer;
    QVERIFY(m_server->listen(QHostAddress::LocalHost));
    m_received.clear();
    m_prompt = HeadlessTerminalPrompt();
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
        QTcpSocket *s = m_server->nextPendingConnection();
        if (m_conn) { // one terminal at a time, as the bridge does
            s->close();
            s->deleteLater();
            return;
        }
        m_conn = s;
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { m_received += s->readAll(); });
    });
}

void MainWindowFixture::stopFixture()
{
    delete m_window;
    m_window = nullptr;
    delete m_server;
    m_server = nullptr;
    // Runs pending deleteLater deletions, such as refused sockets, before the working folder is
    // left and removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(QDir::tempPath());
    delete m_tmp;
    m_tmp = nullptr;
}

MainWindow *MainWindowFixture::makeWindow(const QStringList &extraIni)
{
    QFile ini(QStringLiteral("zelmont_telnet.ini"));
    if (ini.open(QIODevice::WriteOnly)) {
        QByteArray text = "[General]\nzmodem_tx_latency=0\nzmodem_rx_timeout=1000\n";
        text += "server_address=127.0.0.1:" + QByteArray::number(m_server->serverPort()) + "\n";
        // Extra lines go after the defaults under the same [General] group.
        for (const QString &line : extraIni)
            text += line.toUtf8() + "\n";
        ini.write(text);
        ini.close();
    }
    m_window = new MainWindow(&m_prompt);
    m_window->show();
    return m_window;
}

bool MainWindowFixture::waitConnected()
{
    return QTest::qWaitFor(
        [this] {
            // True only once the client reports ConnOk and the server has accepted a socket. It
            // gives up after 5000 ms.
            return m_window->client() && m_window->client()->connState() == CTelnetClient::ConnOk && m_conn;
        },
        5000);
}

void MainWindowFixture::runTransfer(const std::function<void()> &start, const std::function<bool()> &during,
                                    int limitMs)
{
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    // The timer is local and starts before start(), so it polls only while start() runs, every 20
    // ms. When during() holds or limitMs passes, it stops and clicks cancel if a transfer is still
    // active.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (during() || clock.elapsed() > limitMs) {
            poll.stop();
            if (m_window->engine() && m_window->engine()->isActive())
                child<QPushButton>("cancelButton")->click();
        }
    });
    poll.start(20);
    start();
}

qint64 MainWindowFixture::dumpedInBytes()
{
    const QDir logs(QStringLiteral("logs"));
    const QStringList dumps = logs.entryList({QStringLiteral("dump-*")});
    QFile f(logs.filePath(dumps.value(0)));
    const QByteArray text = dumps.isEmpty() || !f.open(QIODevice::ReadOnly) ? QByteArray() : f.readAll();
    qint64 n = 0;
    // Sums the number after each key in the first dump-* file, cut at '\r'. For example, " IN
    // length = 512\r\n" adds 512. With no dump, the sum is 0.
    const QByteArray key = " IN length = ";
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1))
        n += text.mid(at + key.size(), 12).split('\r').first().toLongLong();
    return n;
}
