#pragma once

#include "termination_signals.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cerrno>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a forked child set up as the programs start (their signal set-up) under a limit
// of `limit` bytes per file (ulimit -f); `body` may lift the limit with liftFileSizeLimit(). What
// it returns comes back through a pipe, which no file-size limit touches. The child is one thread:
// make there what runs a thread of its own.
struct FileSizeLimitedChild
{
    QByteArray output;
    int signal = 0; // the signal that ended the child, 0 when it exited
    int exitCode = -1;

    QString failure() const
    {
        return signal ? QStringLiteral("killed by signal %1").arg(signal)
                      : QStringLiteral("exit code %1").arg(exitCode);
    }
    bool ok() const { return signal == 0 && exitCode == 0; }

    static void liftFileSizeLimit()
    {
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

    static FileSizeLimitedChild run(rlim_t limitBytes, const std::function<QByteArray()> &body)
    {
        FileSizeLimitedChild result;
        int report[2];
        if (::pipe(report) != 0)
            return result;
        const pid_t child = ::fork();
        if (child < 0)
            return result;
        if (child == 0) {
            ::close(report[0]);
            QObject context;
            TerminationSignals::install(&context, [] {});
            struct rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = limitBytes;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const QByteArray out = body();
            for (qint64 at = 0; at < out.size();) {
                const ssize_t n = ::write(report[1], out.constData() + at, size_t(out.size() - at));
                if (n <= 0)
                    ::_exit(2);
                at += n;
            }
            ::_exit(0);
        }
        ::close(report[1]);
        char buffer[4096];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                result.output.append(buffer, int(n));
            else if (errno != EINTR)
                break;
        ::close(report[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status))
            result.signal = WTERMSIG(status);
        else
            result.exitCode = WEXITSTATUS(status);
        return result;
    }
};
