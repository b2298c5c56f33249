#pragma once

// The control center's logs in a folder of a test's own, for the tests of their disk: what they
// say on the console, the numbers their lines carry, and the disk rules and obstacles they meet.

#include "log_fixture.h"
#include "structured_log_writer.h"
#include "telbus_log.h"
#include "telbus_table_record.h"
#include "telbus_test_message.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QtEndian>

#include <functional>
#include <memory>

#include <sys/stat.h>

inline const qint64 MiB = qint64(1) << 20;
inline const QString Header =
    QStringLiteral("Date and time[ms]; Stamp; Direction[In, Out, Undefined]; Source; "
                   "Destination; Message Id; Length; Status for Tx; Data;");

// What reaches the console: the handler in place before the control center's.
inline QStringList g_said;
inline QMutex g_saidMutex;
inline void sayingHandler(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&g_saidMutex);
    g_said.append(text);
}
inline QStringList said()
{
    QMutexLocker lock(&g_saidMutex);
    return g_said;
}

inline QStringList lines(const QString &path)
{
    return QString::fromUtf8(LogFixture::read(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Telemetry 0x11 of PWR (0x2A) whose field V carries the number n.
inline telbus_message numbered(int n)
{
    QByteArray data(4, '\0');
    qToLittleEndian<quint16>(quint16(n), data.data());
    return telbusMessage(0x11, 0x2A, 1, data);
}

inline tgs_telbus_to_app_t received()
{
    tgs_telbus_to_app_t h;
    h.dir = 0;
    h.time_ms = quint64(QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC).toMSecsSinceEpoch());
    return h;
}

// The number a line of one of the logs carries, -1 for none: a regular log line's data, a
// structured line's V column, an error-log entry's "entry N".
inline int numberOf(const QString &line)
{
    static const QRegularExpression regular(QStringLiteral(";I;2A;1;  11;4;;([0-9a-f]{4})0000$"));
    static const QRegularExpression structured(QStringLiteral(";I;0x2A;0x1;4;RXOK;(\\d+);0;$"));
    static const QRegularExpression error(QStringLiteral("(?:^|: WARNING: )entry (\\d+)$"));
    QRegularExpressionMatch m = regular.match(line);
    if (m.hasMatch())
        return qFromLittleEndian<quint16>(QByteArray::fromHex(m.captured(1).toLatin1()).constData());
    m = structured.match(line);
    if (!m.hasMatch())
        m = error.match(line);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QList<int> numbersIn(const QStringList &lines)
{
    QList<int> numbers;
    for (const QString &line : lines)
        if (numberOf(line) >= 0)
            numbers.append(numberOf(line));
    return numbers;
}

enum class Log
{
    Message,       // the message log's file of the start
    ChosenMessage, // a message log file chosen through "Save log"
    Structured,
    Error
};

// A free-space rule with room enough: the tests do not depend on the disk they run on.
inline LogDiskGuard::Settings roomy()
{
    LogDiskGuard::Settings settings;
    settings.query = [](const QString &) {
        return std::optional<LogDiskGuard::Space>({50 * 1024 * MiB, 100 * 1024 * MiB});
    };
    return settings;
}

enum class AtPath
{
    Link,
    Fifo,
    File,
    EmptyFile
};

// A message log in `folder` under the disk rule `settings`; `entry` then logs message n.
inline std::unique_ptr<TelbusLog> messageLogIn(LogFixture &fx, const QString &folder,
                                               const LogDiskGuard::Settings &settings,
                                               std::function<void(int)> &entry)
{
    auto log = std::make_unique<TelbusLog>(fx.tree(), folder, false, 0);
    log->setDiskGuard(settings);
    entry = [l = log.get()](int n) {
        const telbus_message m = numbered(n);
        l->slotAddTelbusToRegularLogRaw(m, m.data, received(), QString());
    };
    return log;
}

// The structured logs in `folder` under the disk rule `settings`; `entry` then logs message n (to
// PWR_0x2A/History_log_msgID_0x11.ssv there).
inline std::unique_ptr<StructuredLogWriter> structuredLogIn(LogFixture &fx, const QString &folder,
                                                            const LogDiskGuard::Settings &settings,
                                                            std::function<void(int)> &entry)
{
    auto log = std::make_unique<StructuredLogWriter>(fx.tree());
    log->setFolder(folder);
    log->setDiskGuard(settings);
    entry = [l = log.get()](int n) {
        l->write(TelbusTableRecord::DIR_IN, false, QDateTime::currentDateTimeUtc(), 0, numbered(n),
                 StructuredLogWriter::Rule::AsReceived);
    };
    return log;
}

// The message log or the structured logs in `folder` under the disk rule `settings`, with the path
// of the file `entry` logs message n to.
struct LogInFolder
{
    std::unique_ptr<TelbusLog> messageLog;
    std::unique_ptr<StructuredLogWriter> structured;
    std::function<void(int)> entry;
    QString path;
};
inline LogInFolder logIn(LogFixture &fx, Log log, const QString &folder,
                         const LogDiskGuard::Settings &settings)
{
    LogInFolder made;
    if (log == Log::Structured) {
        made.structured = structuredLogIn(fx, folder, settings, made.entry);
        made.path = folder + "/PWR_0x2A/History_log_msgID_0x11.ssv";
    } else {
        made.messageLog = messageLogIn(fx, folder, settings, made.entry);
        made.path = made.messageLog->regularLogPath();
    }
    return made;
}

// Puts what `standing` names at `name`: a link to nothing, a link to `target`, a FIFO, a folder,
// or a plain file.
inline bool putInTheWay(const QString &standing, const QString &name, const QString &target,
                        const QByteArray &kept)
{
    if (standing == QLatin1String("dangling link"))
        return QFile::link(QDir::current().absoluteFilePath(QStringLiteral("nowhere")), name);
    if (standing == QLatin1String("link"))
        return QFile::link(QFileInfo(target).absoluteFilePath(), name);
    if (standing == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(name).constData(), 0666) == 0;
    if (standing == QLatin1String("folder"))
        return QDir().mkpath(name);
    return LogFixture::writeFile(name, kept);
}

// What stands at "logs", as the logs say it: %1 its absolute path, %2 where a link to nothing points.
inline const QList<QPair<QString, QString>> InTheWay = {
    {"dangling link", "%1 is a symbolic link to %2 that does not exist"},
    {"link", "%1 is a symbolic link, not a folder"},
    {"fifo", "%1 is a named pipe, not a folder"},
    {"file", "%1 is a file, not a folder"}};
