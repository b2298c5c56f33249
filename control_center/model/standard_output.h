#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// The description and configuration readers report their file-level trouble on the standard
// output, not through the message handler: they run before the handler and its window exist.
inline void writeStandardOutput(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
