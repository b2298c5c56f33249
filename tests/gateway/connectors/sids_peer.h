#pragma once

// Test helper: the SiDS server of sids_server.py, started on 127.0.0.1; collects its requests and
// the replies without end that their client closed.

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

class SidsPeer
{
public:
    struct Request
    {
        QString path;
        QString contentType;
        QByteArray body;
    };
    // A reply of /endless-chunked, /endless-length or /drip that the client closed.
    struct Ended
    {
        QString path;
        qint64 sent = 0; // body bytes the connection took
    };

    ~SidsPeer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Bounded, and generous: on a loaded machine python3 alone can take many seconds to start.
    static constexpr int StartLimitMs = 60000;

    // True once the server says its port; a server that ended is given up at once.
    bool start()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral(ZELMONT_SOURCE_DIR "/tests/gateway/connectors/sids_server.py")});
        QElapsedTimer t;
        t.start();
        while (port == 0 && t.elapsed() < StartLimitMs && m_process.state() != QProcess::NotRunning)
            QTest::qWait(20);
        return port != 0;
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    }

    bool waitForRequests(int count, int timeoutMs = 5000)
    {
        for (int waited = 0; requests.size() < count && waited < timeoutMs; waited += 20)
            QTest::qWait(20);
        return requests.size() >= count;
    }

    quint16 port = 0;
    QList<Request> requests;
    QList<Ended> ended;

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        int nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(nl).trimmed();
            m_buffer.remove(0, nl + 1);
            if (line.isEmpty())
                continue;
            if (port == 0) {
                port = quint16(line.toUInt());
                continue;
            }
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains("ended")) {
                ended.append({o.value("ended").toString(), qint64(o.value("sent").toDouble())});
                continue;
            }
            requests.append({o.value("path").toString(), o.value("ctype").toString(),
                             o.value("body").toString().toLatin1()});
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
};
