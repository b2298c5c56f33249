#pragma once

// The transfer engine's tests against lrzsz (sz, rz, sb, rb) over pipes, and over a loopback TCP path
// through the telnet client and a relay that behaves like a bridge with 0xFF doubling on: the relay,
// the engine-and-peer link, and the per-test folders with their sample files.

#include "c_telnet_client.h"
#include "c_z_modem.h"
#include "scripted_peer.h"
#include "telnet_codec.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// Stands for the gateway's bridge: a TCP server whose one client is relayed to a peer process,
// doubling 0xFF towards the client and collapsing FF FF from it.
class FfRelay : public QObject
{
public:
    FfRelay(QProcess *peer) : m_peer(peer)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_conn = m_server.nextPendingConnection();
            connect(m_conn, &QTcpSocket::readyRead, this, [this] {
                const QByteArray b = m_codec.decode(m_conn->readAll());
                if (!b.isEmpty())
                    m_peer->write(b);
            });
        });
        connect(m_peer, &QProcess::readyReadStandardOutput, this, [this] {
            const QByteArray b = TelnetCodec::escape(m_peer->readAllStandardOutput());
            if (!m_conn)
                return;
            // uneven chunks, so FF FF pairs also get split between reads
            for (int i = 0; i < b.size();) {
                const int n = qMin(b.size() - i, 1 + int(QRandomGenerator::global()->bounded(3000)));
                m_conn->write(b.constData() + i, n);
                m_conn->flush();
                i += n;
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QProcess *m_peer;
    QTcpServer m_server;
    QTcpSocket *m_conn = nullptr;
    TelnetCodec m_codec;
};

// The engine and one peer process, wired directly or through the telnet client and the relay.
struct Link
{
    CZModem eng;
    QProcess peer;
    FfRelay *relay = nullptr;
    CTelnetClient *client = nullptr;
    EngineLog engineLog{eng, 60};

    Link(const QString &dir, const QString &log)
    {
        eng.setLogDirectory(dir + "/logs");
        peer.setWorkingDirectory(dir);
        peer.setStandardErrorFile(log, QIODevice::Append);
    }
    ~Link()
    {
        delete client;
        delete relay;
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished(3000);
        }
    }
    bool start(const QString &program, const QStringList &args, bool telnet)
    {
        if (!telnet) {
            QObject::connect(&eng, &CZModem::signal_tx_message, &peer,
                             [this](QByteArray &m) { peer.write(m); });
            QObject::connect(&peer, &QProcess::readyReadStandardOutput, &eng, [this] {
                QByteArray b = peer.readAllStandardOutput();
                eng.slot_rx_message(b);
            });
        } else {
            relay = new FfRelay(&peer);
            client = new CTelnetClient(QStringLiteral("127.0.0.1"), relay->port(), 0);
            client->setDumpDirectory(QString());
            QObject::connect(client, &CTelnetClient::signalTelnetRxMessage, &eng, &CZModem::slot_rx_message);
            QObject::connect(&eng, &CZModem::signal_tx_message, client,
                             [this](QByteArray &m) { client->writeDelayed(m, true); });
            QObject::connect(
                client, &CTelnetClient::signalConnChanged, &eng,
                [this](CTelnetClient::ConnState s) { eng.setCarrier(s == CTelnetClient::ConnOk); });
            client->connectToServer();
            if (!QTest::qWaitFor([this] { return client->connState() == CTelnetClient::ConnOk; }, 5000))
                return false;
        }
        peer.start(program, args);
        return peer.waitForStarted(5000);
    }
    bool finish()
    {
        peer.closeWriteChannel();
        const bool done = peer.state() == QProcess::NotRunning || peer.waitForFinished(15000);
        if (!done || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
            qWarning("peer: finished %d, status %d, exit code %d", done, int(peer.exitStatus()),
                     peer.exitCode());
        return done && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0;
    }
};

// Base of the engine's tests against lrzsz: skips when lrzsz is missing, and gives each test a
// temporary folder with "src" for files to send and "dst" for received ones.
class ZModemPeerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        for (const char *p : {"sz", "rz", "sb", "rb"})
            if (QStandardPaths::findExecutable(p).isEmpty())
                QSKIP("lrzsz is not installed");
    }
    void init() { setUpFolders(); }
    void cleanup() { tearDownFolders(); }

protected:
    void setUpFolders()
    {
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
        QDir::setCurrent(m_tmp->path());
        m_src = m_tmp->filePath("src");
        m_dst = m_tmp->filePath("dst");
        QDir().mkpath(m_src);
        QDir().mkpath(m_dst);
    }

    void tearDownFolders()
    {
        if (QTest::currentTestFailed()) {
            QFile log(m_tmp->filePath("peer.log"));
            if (log.open(QIODevice::ReadOnly))
                qWarning("peer log:\n%s", log.readAll().right(3000).constData());
        }
        QDir::setCurrent(QDir::tempPath());
        delete m_tmp;
        m_tmp = nullptr;
    }

    static QByteArray content(const QString &kind)
    {
        if (kind == "empty")
            return QByteArray();
        if (kind == "one")
            return QByteArray("x");
        if (kind == "all256") {
            QByteArray b;
            for (int r = 0; r < 40; ++r)
                for (int i = 0; i < 256; ++i)
                    b.append(char(i));
            return b + "@\r@\r\x18\x18\x18";
        }
        if (kind == "ff")
            return QByteArray(20000, '\xff');
        const int size = kind == "big" ? 3 << 20 : 300 * 1024 + 17;
        QByteArray b(size, '\0');
        QRandomGenerator rng(size);
        for (int i = 0; i < size; ++i)
            b[i] = char(rng.generate());
        return b;
    }

    QString makeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_src + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(data);
        return path;
    }

    QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir *m_tmp = nullptr;
    QString m_src, m_dst;
};
