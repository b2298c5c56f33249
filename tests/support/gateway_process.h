#pragma once

// Test helpers: a child process with bounded waits for its output, and the real zelmont_server
// in a temporary working directory with a configuration written by the test.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

// The folder of the built programs: ctest names it, a direct run falls back to the build tree.
inline QString zelmontBinDir()
{
    return qEnvironmentVariable("ZELMONT_BIN_DIR", QStringLiteral(ZELMONT_BINARY_DIR "/bin"));
}

// The device shell simulator program and its arguments: device `address` on the CAN bus `bus`,
// answering `peer` first, its shell in `dir`; it ends when its standard input is closed.
inline QPair<QString, QStringList> deviceShellSimCommand(quint16 address, quint16 peer, const QString &dir,
                                                         const QString &bus)
{
    return {QDir(zelmontBinDir()).filePath(QStringLiteral("device_shell_sim")),
            {"--address", QString::number(address, 16), "--peer", QString::number(peer, 16), "--dir", dir,
             "--interface", bus, "--exit-with-stdin"}};
}

// A child process and everything it has printed so far.
class ChildProcess
{
public:
    QProcess process;
    QByteArray output;

    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    bool running() const { return process.state() == QProcess::Running; }

    // Waits (bounded) until text has appeared in the output or the process has ended.
    bool waitOutput(const QByteArray &text, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!output.contains(text) && t.elapsed() < ms && running()) {
            process.waitForReadyRead(50);
            output += process.readAll();
        }
        output += process.readAll();
        return output.contains(text);
    }

    // SIGTERM, then SIGKILL when it does not end in time; the exit code.
    int stop()
    {
        if (process.state() == QProcess::NotRunning)
            return process.exitCode();
        process.closeWriteChannel();
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
        output += process.readAll();
        return process.exitCode();
    }
};

// The real zelmont_server in its own temporary working directory.
class GatewayProcess : public ChildProcess
{
public:
    using Params = QList<QPair<QString, QString>>;

    QTemporaryDir dir;
    QStringList arguments;
    quint16 port = 0; // the client port from the start line

    static QString serverBinary() { return QDir(zelmontBinDir()).filePath(QStringLiteral("zelmont_server")); }

    // Headless on a port the system picks, logs under logs/.
    static Params baseParams()
    {
        return {{"DisableGUI", "1"},
                {"TcpPort", "0"},
                {"ErrorLogFile", "logs/error_log"},
                {"TelbusLogFile", "logs/telbus"}};
    }

    // params with each of over replacing the entry of the same name, or added at the end.
    static Params merged(Params params, const Params &over)
    {
        for (const auto &e : over) {
            bool replaced = false;
            for (auto &p : params)
                if (p.first == e.first) {
                    p.second = e.second;
                    replaced = true;
                }
            if (!replaced)
                params.append(e);
        }
        return params;
    }

    // Writes server_config.xml with exactly these parameters.
    bool writeConfig(const Params &params)
    {
        return writeConfigAt(dir.filePath(QStringLiteral("server_config.xml")), params);
    }

    // A gateway configuration file at `path` with exactly these parameters.
    static bool writeConfigAt(const QString &path, const Params &params)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
        for (const auto &p : params)
            xml += "<Parameter><ParmName>" + p.first.toUtf8() + "</ParmName><ParmValue>" +
                   p.second.toHtmlEscaped().toUtf8() + "</ParmValue></Parameter>\n";
        xml += "</Config>\n";
        return f.write(xml) == xml.size() && f.flush();
    }

    // Starts the program in dir with the given arguments; true once it runs.
    bool launch(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(serverBinary(), arguments);
        return process.waitForStarted(5000);
    }

    // Waits for the start line and takes the port from it.
    bool waitListening(int ms = 10000)
    {
        static const QRegularExpression re(QStringLiteral("started at port (\\d+)"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && running()) {
            process.waitForReadyRead(50);
            output += process.readAll();
            const auto m = re.match(QString::fromUtf8(output));
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                return true;
            }
        }
        output += process.readAll();
        return false;
    }

    // Base parameters with extra over them, started and listening; the output is logged if not.
    bool start(const Params &extra)
    {
        if (writeConfig(merged(baseParams(), extra)) && launch() && waitListening())
            return true;
        qWarning("gateway output: %s", output.constData());
        return false;
    }

    QStringList files(const QString &folder, const QString &pattern) const
    {
        return QDir(dir.filePath(folder)).entryList({pattern}, QDir::Files, QDir::Name);
    }

    // The bytes of the run's error log under logs/; false unless there is exactly one, readable.
    bool readErrorLog(QByteArray *bytes) const
    {
        const QStringList logs = files(QStringLiteral("logs"), QStringLiteral("error_log*.txt"));
        QFile f(dir.filePath(QStringLiteral("logs/") + logs.value(0)));
        if (logs.size() != 1 || !f.open(QIODevice::ReadOnly))
            return false;
        *bytes = f.readAll();
        return true;
    }
};
