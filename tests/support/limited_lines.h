#pragma once

#include "line_limiter.h"

#include <QRegularExpression>
#include <QMap>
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
    // Empty when `lines` name each number from `first` to `first + count - 1` that `pattern`
    // captures, in `perNumber` lines each, and no other number; else how many they name so, and the
    // lines that stand for others.
    static QString unnamed(const QStringList &lines, const QString &pattern, int count, int first = 0,
                           int perNumber = 1)
    {
        const QMap<int, int> byNumber = named(lines, pattern);
        int each = 0;
        for (int i = first; i < first + count; ++i)
            each += byNumber.value(i) == perNumber ? 1 : 0;
        if (each == count && byNumber.size() == count)
            return QString();
        return QStringLiteral("%1 of %2 named in %3 lines each; summed up: %4")
            .arg(each)
            .arg(count)
            .arg(perNumber)
            .arg(summaries(lines).join(QStringLiteral(" | ")));
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (LineLimiter::process().admit(type, context, text))
            lines << text;
    }
};
