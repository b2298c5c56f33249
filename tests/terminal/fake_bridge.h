#pragma once

// Stands in for a gateway bridge with its default telnet escaping in front of a device shell, for the
// terminal's window tests: one client at a time; every byte from the shell goes out with 0xFF doubled,
// FF FF from the client reaches the shell as one 0xFF. The shell is a real bash (it reads a pipe a byte
// at a time, so the transfer program it starts gets every byte after its own command line) with lrzsz
// on the PATH. Without a shell the bridge only records. Every chunk from the client is recorded with
// the time it arrived, so tests can tell when bytes were on the wire.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

class FakeBridge : public QObject
{
public:
    struct Chunk
    {
        qint64 at;      // on clock()
        int connection; // 1 for the first client, 2 for the next...
        QByteArray bytes;
    };

    // An empty shell folder: no shell, the bridge records only.
    explicit FakeBridge(const QString &shellDir) : m_dir(shellDir)
    {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    ~FakeBridge() override { stop(); }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }
    qint64 shellPid() const { return m_shell ? m_shell->processId() : 0; }
    bool hasClient() const { return !m_conn.isNull(); }
    int connections() const { return m_connections; }
    const QList<Chunk> &chunks() const { return m_chunks; }
    // What the client sent over one connection (0: all of them).
    QByteArray received(int connection = 0) const
    {
        QByteArray all;
        for (const Chunk &c : m_chunks)
            if (connection == 0 || c.connection == connection)
                all += c.bytes;
        return all;
    }
    // When the first byte of `bytes` arrived whole (the end of the chunk that completed it); -1 before.
    qint64 arrivalOf(const QByteArray &bytes, int from = 0) const
    {
        QByteArray all;
        for (const Chunk &c : m_chunks) {
            all += c.bytes;
            if (all.indexOf(bytes, from) >= 0)
                return c.at;
        }
        return -1;
    }
    const QElapsedTimer &clock() const { return m_clock; }
    QString shellLog() const
    {
        QFile f(QDir(m_dir).filePath(QStringLiteral("../shell.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The bridge drops its client (and its shell); the next connection gets a new shell.
    void stop()
    {
        if (m_shell) {
            m_shell->disconnect(this);
            m_shell->kill();
            m_shell->waitForFinished(3000);
            delete m_shell;
            m_shell = nullptr;
        }
        if (m_conn) {
            m_conn->disconnect(this);
            m_conn->abort();
            m_conn->deleteLater();
            m_conn = nullptr;
        }
    }

private:
    void accept()
    {
        QTcpSocket *s = m_server.nextPendingConnection();
        if (m_conn) {
            s->close();
            s->deleteLater();
            return;
        }
        m_conn = s;
        const int number = ++m_connections;
        m_pendingFf = false;
        connect(s, &QTcpSocket::readyRead, this, [this, s, number] {
            const QByteArray in = s->readAll();
            m_chunks.append({m_clock.elapsed(), number, in});
            QByteArray plain;
            for (char c : in) {
                if (c == '\xff' && !m_pendingFf) {
                    m_pendingFf = true;
                    continue;
                }
                m_pendingFf = false;
                plain += c;
            }
            if (m_shell)
                m_shell->write(plain);
        });
        if (m_dir.isEmpty())
            return;
        m_shell = new QProcess;
        m_shell->setWorkingDirectory(m_dir);
        m_shell->setStandardErrorFile(QDir(m_dir).filePath(QStringLiteral("../shell.log")),
                                      QIODevice::Append);
        connect(m_shell, &QProcess::readyReadStandardOutput, this, [this] {
            QByteArray out = m_shell->readAllStandardOutput();
            if (m_conn)
                m_conn->write(out.replace(QByteArray("\xff", 1), QByteArray("\xff\xff", 2)));
        });
        m_shell->start(QStringLiteral("/bin/bash"),
                       {QStringLiteral("--norc"), QStringLiteral("--noprofile")});
    }

    QString m_dir;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_conn;
    QProcess *m_shell = nullptr;
    bool m_pendingFf = false;
    int m_connections = 0;
    QList<Chunk> m_chunks;
    QElapsedTimer m_clock;
};
