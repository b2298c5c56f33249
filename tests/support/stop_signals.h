#pragma once

// Test helpers for the programs' stop on signals: starting a program as from a terminal's
// foreground, or as a script's background job (SIGINT ignored, as a shell without job control
// starts `prog &`).

#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

namespace stop_signals {

// The test's own dispositions are what its children start with: the stop signals at their
// default, whatever started the test (nohup, a background job).
inline void startFromTheForeground()
{
    for (int s : {SIGINT, SIGHUP, SIGTERM})
        ::signal(s, SIG_DFL);
}

// Starts `program` with SIGINT ignored; the process id stays the program's (sh execs it).
inline void startWithIntIgnored(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(QStringLiteral("sh"), QStringList{"-c", "trap '' INT; exec \"$0\" \"$@\"", program} + arguments);
}

} // namespace stop_signals
