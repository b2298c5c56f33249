/*
 * Runs the server binary from ZELMONT_BIN_DIR in a temporary folder, configured by an XML file
 * that start() writes there, and reads its client port from the startup output. port is valid only
 * after start() returns true; the destructor calls stop(). waitHwState() polls a TestClient's
 * received frames for a server-state frame.
 */
#pragma once

// Test helper: the real zelmont_server in a temporary working directory, headless, with a
// configuration written by the test; its client port is the one the system picks.

#include "../core/gateway_test_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class GatewayProcess
{
public:
    using Params = QList<QPair<QString, QString>>;

    ~GatewayProcess() { stop(); }

    bool start(const Params &extra)
    {
        // TcpPort 0 is why start() must read the port from the output; extra parameters are
        // appended after these defaults.
        Params params = {{"DisableGUI", "1"},
                         {"TcpPort", "0"},
                         {"ErrorLogFile", "logs/error_log"},
                         {"TelbusLogFile", "logs/telbus"}};
        params += extra;
        QFile f(dir.filePath("server_config.xml"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
        // Values are HTML-escaped, names are written as given.
        for (const auto &p : params)
            xml += "<Parameter><ParmName>" + p.first.toUtf8() + "</ParmName><ParmValue>" +
                   p.second.toHtmlEscaped().toUtf8() + "</ParmValue></Parameter>\n";
        xml += "</Config>\n";
        f.write(xml);
        f.close();
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QDir(qEnvironmentVariable("ZELMONT_BIN_DIR")).filePath("zelmont_server"),
                      QStringList());
        if (!process.waitForStarted(5000))
            return false;
        // The match runs over the whole output gathered so far, since the port line can arrive
        // split across reads; a server that exits ends the 10 s wait with false.
        static const QRegularExpression re("started at port (\\d+)");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            output += process.readAll();
            const auto m = re.match(QString::fromUtf8(output));
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                return true;
            }
        }
        return false;
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
        // Keeps whatever the server printed while stopping, for the test to inspect.
        output += process.readAll();
    }

    // Waits (bounded) until a SRVSTATE with the given hardware state has reached the client.
    static bool waitHwState(TestClient &c, quint32 state, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        int seen = 0;
        while (t.elapsed() < ms) {
            // seen carries over between rounds, so each frame is checked once: with 3 frames
            // already checked, the next round starts at index 3.
            for (; seen < c.frames.size(); ++seen) {
                const auto s = c.frames.at(seen).srvState();
                if (s && s->hw_state == state)
                    return true;
            }
            // Waits at most 100 ms for one more frame, so the ms bound is rechecked at least that
            // often.
            c.waitFrames(c.frames.size() + 1, 100);
        }
        return false;
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray output;
    quint16 port = 0;
};
