#pragma once

// What the message log tests share: the diagnostics raised while a test runs (the log's writer
// thread reports too), a folder of its own for each test, a radio header for a callsign, and the
// log files of a folder.

#include "operator_prompt.h"
#include "telbus_log.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

inline QStringList g_messages;
inline QMutex g_messagesMutex;
inline QtMessageHandler g_previous = nullptr;

inline QStringList messagesNow()
{
    QMutexLocker lock(&g_messagesMutex);
    return g_messages;
}

inline void capture(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    {
        QMutexLocker lock(&g_messagesMutex);
        g_messages << text;
    }
    if (g_previous)
        g_previous(type, ctx, text);
}

// Called from a test's init() and cleanup(): each test function starts with no diagnostics and in
// an empty temporary folder as the current one, where the logs' relative paths lead.
class LogTestFolder
{
public:
    void init()
    {
        g_messages.clear();
        g_previous = qInstallMessageHandler(capture);
        QVERIFY(tmp.isValid());
        QVERIFY(QDir::setCurrent(tmp.path()));
    }
    void cleanup()
    {
        qInstallMessageHandler(g_previous);
        QDir::setCurrent(QDir::tempPath());
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(tmp.path());
    }
    QString path() const { return tmp.path(); }

private:
    QTemporaryDir tmp;
};

inline AX25Header radioHeader(const QByteArray &call)
{
    AX25Header h;
    for (int i = 0; i < 6; ++i)
        h.src_call[size_t(i)] = i < call.size() ? quint8(quint8(call[i]) << 1) : 0x40;
    return h;
}

inline QStringList csvFiles(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

inline QList<QByteArray> readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
