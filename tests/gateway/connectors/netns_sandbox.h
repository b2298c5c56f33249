#pragma once

// Test helper: moves the test process into a network namespace of its own, with only a loopback
// interface that carries multicast (route 239.0.0.0/8 on lo). Multicast traffic of the test then
// never reaches a real network. Processes the test starts afterwards run inside it as well.
// Needs the right to create namespaces (root); enter() says why when it cannot.

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

class NetnsSandbox
{
public:
    ~NetnsSandbox()
    {
        if (m_created)
            run({"netns", "del", m_name});
    }

    bool enter(QString *why)
    {
        m_name = QStringLiteral("zelmont_t%1").arg(QCoreApplication::applicationPid());
        if (!run({"netns", "add", m_name})) {
            *why = QStringLiteral("cannot create a network namespace (ip netns add): ") + m_error;
            return false;
        }
        m_created = true;
        if (!run({"-n", m_name, "link", "set", "lo", "up"}) ||
            !run({"-n", m_name, "link", "set", "lo", "multicast", "on"}) ||
            !run({"-n", m_name, "route", "add", "239.0.0.0/8", "dev", "lo"})) {
            *why = QStringLiteral("cannot set up lo in the namespace: ") + m_error;
            return false;
        }
        const QByteArray path = QStringLiteral("/var/run/netns/%1").arg(m_name).toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            *why = QStringLiteral("cannot open ") + QString::fromLocal8Bit(path);
            return false;
        }
        const int rc = ::setns(fd, CLONE_NEWNET);
        ::close(fd);
        if (rc != 0) {
            *why = QStringLiteral("setns failed");
            return false;
        }
        return true;
    }

private:
    bool run(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("ip"), args);
        if (!p.waitForFinished(10000)) {
            m_error = QStringLiteral("ip did not run");
            return false;
        }
        m_error = QString::fromLocal8Bit(p.readAll()).trimmed();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString m_name;
    QString m_error;
    bool m_created = false;
};
