#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

namespace zgw {

// The two logs of received radio frames: "<name>.satnogs.csv" (one "time|HEX" line per frame, the
// form the control center imports) and "<name>.kss" (a KISS time record and the KISS-framed frame).
// The name is "logs/" and the UTC time of opening. One pair per run, shared by every radio
// connector, so connectors that are rebuilt do not start new files.
class RadioFrameLog
{
public:
    RadioFrameLog() = default;
    ~RadioFrameLog();
    RadioFrameLog(const RadioFrameLog &) = delete;
    RadioFrameLog &operator=(const RadioFrameLog &) = delete;

    // The run's pair.
    static RadioFrameLog &shared();

    // Creates the folder when missing and opens the pair named after utc. Does nothing when the
    // pair is open already. Returns whether it is open. A failure is reported once until an open
    // succeeds.
    bool open(const QString &folder = QStringLiteral("logs"),
              const QDateTime &utc = QDateTime::currentDateTimeUtc());
    bool isOpen() const { return m_open; }
    void close();

    QString satnogsPath() const { return m_satnogs.fileName(); }
    QString kssPath() const { return m_kss.fileName(); }

    // frame: the received frame without its port byte.
    void write(const QDateTime &utc, const QByteArray &frame);

    static QByteArray satnogsLine(const QDateTime &utc, const QByteArray &frame);
    static QByteArray kssRecords(const QDateTime &utc, const QByteArray &frame);

private:
    QFile m_satnogs;
    QFile m_kss;
    bool m_open = false;
    bool m_failed = false;     // a write failed; reported once
    bool m_openFailed = false; // opening failed; reported once, connectors retry every second
};

} // namespace zgw
