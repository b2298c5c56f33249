#pragma once

// Test helper: the SiDS server of sids_server.py, started on 127.0.0.1; collects its requests.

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

    ~SidsPeer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool start()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral(ZELMONT_SOURCE_DIR "/tests/gateway/connectors/sids_server.py")});
        for (int waited = 0; port == 0 && waited < 10000; waited += 20)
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
            requests.append({o.value("path").toString(), o.value("ctype").toString(),
                             o.value("body").toString().toLatin1()});
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
};
