#pragma once

// Test helper: a direwolf packet engine without a sound card ("ADEVICE null null"), its AGW and
// KISS ports on free loopback ports. It transmits nothing; every frame it would transmit is
// printed on its standard output ("SRC>DST-n:..." and, with -d p, a hex dump).

#include "free_loopback_port.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class DirewolfPeer
{
public:
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("direwolf")).isEmpty(); }

    ~DirewolfPeer() { stop(); }

    // Starts direwolf and waits until both ports accept clients.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        agwPort = freeLoopbackPort();
        kissPort = freeLoopbackPort();
        QFile conf(m_dir.filePath(QStringLiteral("direwolf.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("ADEVICE null null\nCHANNEL 0\nMYCALL N0CALL\nMODEM 1200\n"
                                  "TXDELAY 1\nTXTAIL 1\nDWAIT 0\nSLOTTIME 1\nPERSIST 255\n"
                                  "AGWPORT %1\nKISSPORT %2\n")
                       .arg(agwPort)
                       .arg(kissPort)
                       .toLatin1());
        conf.close();
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { output += m_process.readAll(); });
        m_process.start(QStringLiteral("direwolf"),
                        {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-t"), QStringLiteral("0"),
                         QStringLiteral("-d"), QStringLiteral("p")});
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            if (output.contains("Ready to accept KISS TCP") && output.contains("Ready to accept AGW"))
                return true;
            QTest::qWait(50);
            if (m_process.state() != QProcess::Running)
                return false;
        }
        return false;
    }

    // Waits (bounded) until the output holds text.
    bool waitFor(const QByteArray &text, int timeoutMs = 10000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            if (output.contains(text))
                return true;
            QTest::qWait(50);
        }
        return output.contains(text);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    quint16 agwPort = 0;
    quint16 kissPort = 0;
    QByteArray output;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
