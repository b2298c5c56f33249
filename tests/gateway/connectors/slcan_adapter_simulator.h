#pragma once

// The simulated SLCAN adapter (slcan_adapter_sim.py) on one end of a socat pty pair, for the
// tests of the USB adapter connector and of the gateway over it.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <memory>

// socat makes two linked pseudo-terminals; the simulator (a python3 script) holds one end and the
// connector opens the other by its path.
class AdapterSimulator
{
public:
    explicit AdapterSimulator(const QString &dir) : m_dir(dir) {}
    ~AdapterSimulator() { vanish(); }

    QString gatewayPort() const { return m_dir + "/ttyGW"; }

    // Bounded, and generous: on a loaded machine python3 alone can take many seconds to start.
    static constexpr int StartLimitMs = 60000;

    bool start()
    {
        m_socat.reset(new QProcess);
        m_socat->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_socat->start("socat",
                       {"pty,raw,echo=0,link=" + gatewayPort(), "pty,raw,echo=0,link=" + m_dir + "/ttySIM"});
        if (!m_socat->waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!(QFileInfo::exists(gatewayPort()) && QFileInfo::exists(m_dir + "/ttySIM"))) {
            if (t.elapsed() > StartLimitMs)
                return false;
            QTest::qWait(10);
        }
        m_lines.clear();
        m_sim.reset(new QProcess);
        m_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(m_sim.get(), &QProcess::readyReadStandardOutput, [this] {
            while (m_sim->canReadLine())
                m_lines << QString::fromLatin1(m_sim->readLine()).trimmed();
        });
        m_sim->start("python3",
                     {QStringLiteral(ZELMONT_SOURCE_DIR "/tests/gateway/connectors/slcan_adapter_sim.py"),
                      m_dir + "/ttySIM"});
        if (!m_sim->waitForStarted(5000))
            return false;
        t.restart();
        while (!m_lines.contains("READY")) {
            if (t.elapsed() > StartLimitMs)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    // Both ends of the pty pair disappear, as when the adapter is unplugged.
    void vanish()
    {
        for (auto *p : {m_sim.get(), m_socat.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_sim.reset();
        m_socat.reset();
        // A killed socat leaves its links behind, pointing at pty numbers that other programs
        // soon reuse: an adapter that vanished must not seem to come back through them.
        QFile::remove(gatewayPort());
        QFile::remove(m_dir + "/ttySIM");
    }

    void command(const QByteArray &line)
    {
        m_sim->write(line + "\n");
        m_sim->waitForBytesWritten(1000);
    }
    void inject(const QByteArray &bytes) { command("inject " + bytes.toHex()); }

    // Lines the gateway wrote, in order ("V", "t1232AABB", ...).
    QStringList received() const
    {
        QStringList out;
        for (const QString &l : m_lines)
            if (l.startsWith("RX "))
                out << l.mid(3);
        return out;
    }
    QStringList frames() const
    {
        QStringList out;
        for (const QString &l : received())
            if (!l.isEmpty() && QStringLiteral("tTrR").contains(l.at(0)))
                out << l;
        return out;
    }
    int overlaps() const { return m_lines.filter(QRegularExpression("^OVERLAP")).size(); }
    void clear() { m_lines.clear(); }

private:
    QString m_dir;
    std::unique_ptr<QProcess> m_socat;
    std::unique_ptr<QProcess> m_sim;
    QStringList m_lines;
};
