#pragma once

#include "line_limiter.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// While it lives, every line goes through this process's limiter as each program's handler sends
// it (LineLimiter::process()), and the lines let through are kept in `lines`, in order. It starts
// and ends with nothing counted; one at a time (the message handler is process-wide).
struct LimitedLines
{
    static inline QStringList lines;
    QtMessageHandler previous;

    LimitedLines()
    {
        LineLimiter::process().takeAll();
        lines.clear();
        previous = qInstallMessageHandler(keep);
    }
    ~LimitedLines()
    {
        LineLimiter::process().takeAll();
        qInstallMessageHandler(previous);
    }
    LimitedLines(const LimitedLines &) = delete;
    LimitedLines &operator=(const LimitedLines &) = delete;

    // Every line written, with the counts still held, as the program's end writes them.
    static QStringList atEnd()
    {
        LineLimiter::writeAll();
        return lines;
    }
    // How many of `lines` name each number that `pattern` captures, by number.
    static QMap<int, int> named(const QStringList &lines, const QString &pattern)
    {
        const QRegularExpression re(pattern);
        QMap<int, int> out;
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = re.match(line);
            if (m.hasMatch())
                ++out[m.captured(1).toInt()];
        }
        return out;
    }
    // Lines that stand for others held back.
    static QStringList summaries(const QStringList &lines)
    {
        return lines.filter(QStringLiteral(" more in the last minute"));
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (LineLimiter::process().admit(type, context, text))
            lines << text;
    }
};
