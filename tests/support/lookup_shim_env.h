#pragma once

#include <QFile>
#include <QProcessEnvironment>
#include <QString>

// A child program's environment with the test lookup shim (tests/common/net/lookup_shim.cpp) loaded.
// With `log`, the shim appends there each ".test" name whose lookup begins.
inline QProcessEnvironment withLookupShim(QProcessEnvironment env, const QString &shim,
                                          const QString &log = QString())
{
    env.insert(QStringLiteral("LD_PRELOAD"), shim);
    if (!log.isEmpty())
        env.insert(QStringLiteral("LOOKUP_SHIM_LOG"), log);
    return env;
}

// The child has begun looking `host` up (the shim's log names it).
inline bool lookupBegun(const QString &log, const QString &host)
{
    QFile f(log);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(host.toUtf8());
}
