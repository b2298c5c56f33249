#pragma once

#include "frame_records.h"
#include "log_disk_guard.h"
#include "log_write_failures.h"
#include "structured_log_converter.h"
#include "structured_log_writer.h"
#include "telbus_message.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QWeakPointer>
#include <functional>
#include <memory>
#include <optional>

class LogToolBar;
class OperatorDialogs;
class TelbusTableRecord;
class ToolBar;
class TreeModel;

// The control center's message log: the regular log (one ';'-separated line for every command
// handed out for sending and every message record of the gateway) and the structured logs (one
// file per device and message id, through StructuredLogWriter), with the log tool bar.
//
// A command is logged twice in the regular log: when it is sent (no stamp, no status word) and
// when the gateway echoes it (its stamp and "OK" or "ERR"); some never get the second line (the
// History's intake off, the program quit first). A command without a packet description gets
// neither. The structured logs take own commands from the echo only, so they hold one line per
// command with its real outcome; received messages that decode with an error are written there
// as received ("RXERR"). Records read back from a log (not live) never reach the structured
// logs. GUI thread only.
//
// The logs keep a floor of free space on their file system (LogDiskGuard, the gateway's rule):
// below it the regular log and the structured logs each stop, say so once and count the lines
// they leave out, and say how many when they write again. About once a second the regular log's
// open file is looked at: found deleted or moved away, it is closed at once, which gives its
// space back, and made again at its path (with its folder and header) for the next line.
// A line is written whole or not at all (a full disk or a file-size limit that takes part of it is
// cut back); a file that takes no lines is said once, and how many it did not take when it takes
// one again, or when the log ends. A log stopped at its floor at the end says how many it left out.
//
// The file of the start is made new at its first line, under the next free suffix when its name
// is taken: two control centers started in one second from one folder would otherwise share it,
// and the later one's first line would empty the other's. A file the operator chose is emptied
// at its first line, as the replace question said.
class TelbusLog : public QObject
{
    Q_OBJECT

public:
    // writerMode: only 0 (append on the calling thread) is kept; any other value acts as 0.
    TelbusLog(TreeModel *tree, const QString &logFolder, bool structured, int writerMode,
              QObject *parent = nullptr);
    // `clock` (UTC) names the folder and the file of the start too.
    TelbusLog(TreeModel *tree, const QString &logFolder, bool structured, int writerMode,
              std::function<QDateTime()> clock, QObject *parent = nullptr);
    ~TelbusLog() override;

    QString folder() const { return m_folder; }
    QString regularLogPath() const { return m_regularPath; }
    bool isRecording() const { return m_recording; }
    void setRecording(bool on);
    bool isStructured() const { return m_structured; }
    ToolBar *toolBar() const;
    LogToolBar *toolBarWidgets() const { return m_bar.get(); }

    void setDialogs(OperatorDialogs *dialogs) { m_dialogs = dialogs; }
    // The clock of the lines written "now"; UTC.
    void setClock(std::function<QDateTime()> clock);

    // Choose another regular log file (the tool bar's action does this through a file chooser).
    void setRegularLogPath(const QString &path);
    // The rule that keeps the logs off a full disk (the free-space query, the floor), in place of
    // the file system's own, for the regular and the structured logs alike.
    void setDiskGuard(const LogDiskGuard::Settings &settings);

signals:
    void current_regular_history_log_file_changed(QString filepath);
    void signalLogSaveAs();

public slots:
    void slotAddTelbusToRegularLog(QSharedPointer<TelbusTableRecord> templateRecord_ptr);
    void slotAddTelbusToRegularLogRaw(telbus_message msg, QByteArray data, tgs_telbus_to_app_t tgdMsg,
                                      QString callsign);
    // The incoming-message road: records that the History announces. Records handed out for
    // sending are left to their echo.
    void slotAddTelbusToStructuredLog(QSharedPointer<TelbusTableRecord> templateRecord_ptr);
    void slotStartStopLog();
    void slotOnCheckbox(int state);
    void logFileDialog();
    void slotLogSaveAs();
    void slotCopyLink();
    // Converts what the regular log gained since the last conversion; the lines written.
    int startLogsConverter();

private:
    QDateTime now() const;
    void writeRegularLine(const QString &line);
    // Opens the regular log for the next line; an empty text when it is open, else why not.
    QString openRegularFile();
    // The once-a-second look at the open file and at the disk.
    void checkFiles();
    std::unique_ptr<LogDiskGuard> makeGuard(const QString &folder) const;
    // A command handed out for sending, until its echo.
    struct Sent
    {
        telbus_message msg;
        bool described = false; // it had a packet description, so its lines are written
    };
    void rememberSent(const TelbusTableRecord &record);
    // The command of an echo's tag; found false when it is not (or no longer) known.
    Sent takeSent(uint tag, bool *found);

    TreeModel *m_tree = nullptr;
    QString m_folder;
    QString m_regularPath;
    bool m_recording = true;
    bool m_structured = false;
    OperatorDialogs *m_dialogs = nullptr;
    std::function<QDateTime()> m_clock;
    QFile m_file; // has no name of its own: m_regularPath is where it is
    // How the next open takes the file at m_regularPath.
    enum class Opening
    {
        New,      // the start's: made new, under the next suffix when the name is taken
        Truncate, // chosen by the operator: emptied
        Append    // made already, opened again after a deletion: never emptied
    };
    Opening m_opening = Opening::New;
    // The start's file that could not be made: tried again about once a second, not at every
    // line, since a folder with every name taken costs a thousand opens a try.
    qint64 m_newFailedAtMs = 0;
    QString m_newFailure;
    // Paths whose refusal was told, until they open.
    QSet<QString> m_refusedPaths;
    std::optional<LogDiskGuard::Settings> m_guardSettings; // none: the file system's own rule
    std::unique_ptr<LogDiskGuard> m_guard;
    LogWriteFailures m_writeFailures{QStringLiteral("TelbusLog")};
    QTimer m_fileCheck;
    std::unique_ptr<LogToolBar> m_bar;
    QPointer<ToolBar> m_toolBar;
    StructuredLogWriter m_structuredWriter;
    StructuredLogConverter m_converter;

    // Commands sent and not yet echoed, by record id, so that an echo that reports a failure
    // without the data still logs the command's data. Bounded: the oldest go first.
    QHash<uint, Sent> m_sent;
    QQueue<uint> m_sentOrder;
    // The record the send road handed to the regular log last: the same record reaches the
    // structured slot next, where it is left to its echo.
    QWeakPointer<TelbusTableRecord> m_lastSent;
};
