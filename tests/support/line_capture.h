#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// While it lives, the lines of one type that start with `prefix` are kept in `lines` (the message
// handler is process-wide, so one capture at a time).
struct LineCapture
{
    static inline QStringList lines;
    static inline QtMsgType type = QtInfoMsg;
    static inline QString prefix;
    QtMessageHandler previous;

    LineCapture(QtMsgType type_, const QString &prefix_)
    {
        lines.clear();
        type = type_;
        prefix = prefix_;
        previous = qInstallMessageHandler(keep);
    }
    ~LineCapture() { qInstallMessageHandler(previous); }
    LineCapture(const LineCapture &) = delete;
    LineCapture &operator=(const LineCapture &) = delete;

    static void keep(QtMsgType t, const QMessageLogContext &, const QString &text)
    {
        if (t == type && text.startsWith(prefix))
            lines << text;
    }
};
