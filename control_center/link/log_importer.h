#pragma once

#include "log_import_message.h"

#include <QFile>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class OperatorDialogs;
class OutcomePairing;
class TelbusTableModel;

// Saving the History as a log and importing old logs into it: the control center's own regular
// logs and the gateway's radio frame logs, all of a log or only the messages of chosen callsigns.
// Each message read goes to the sink (the History dock's file intake, wired by the program's
// start-up), which must mark its record as not live. In a regular log, a command's line written at
// hand-out and its outcome line become one message (OutcomePairing). Every box and file chooser
// goes through the operator-prompt interface. A file that cannot be used is reported and the other
// files chosen with it are still read.
// An import reads a slice of lines at a time and goes back to the event loop between slices, so
// live traffic keeps flowing (and being logged) while a large log is read. Imports started while
// one runs follow it in order. GUI thread only.
class LogImporter : public QObject
{
    Q_OBJECT

public:
    LogImporter(OperatorDialogs *dialogs, LogImportSink sink, QObject *parent = nullptr);
    ~LogImporter() override;

    // The regular log being written now: never imported. Compared by canonical path.
    void setOwnLogPath(const QString &path) { m_ownLog = path; }

    // "Save log as...": asks for a name and writes the History there.
    void saveLog(const TelbusTableModel &history);
    // The History's rows as a log the import reads back; an empty History gives an empty file.
    static bool writeLog(const TelbusTableModel &history, const QString &path);

    // "Open log...": asks for files and starts importing them; importFinished follows.
    void openLog();
    void importFiles(const QStringList &names);
    bool isImporting() const { return !m_jobs.isEmpty() || m_file; }

    // "Open log by callsign...": asks for files and scans them for callsigns, a slice at a time
    // between turns of the event loop, as an import reads; callsignScanFinished follows. While a
    // scan runs, another scan and every import are refused with a message (the scan is filling
    // the list of files the callsign import takes).
    void openLogCallsign();
    bool startCallsignScan(const QStringList &names);
    bool isScanning() const { return m_scan != nullptr; }
    QStringList callsignFiles() const { return m_callsignFiles; }
    // The last scan stopped on a refused file; its callsigns are not offered.
    bool callsignScanStopped() const { return m_callsignScanStopped; }
    // The accepted choice: starts importing the lines of the scanned files whose callsign is
    // empty or chosen; importFinished follows.
    void importCallsigns(const QStringList &chosen);

    // Reading time of one slice before the event loop runs again.
    static constexpr int SliceMs = 15;

signals:
    // One openLog, importFiles or importCallsigns has read all its files: the messages handed over.
    void importFinished(int messages);
    // A scan has read all its files, at least one of them a log: the callsigns found, in the
    // order the callsign table lists them (the latest found first). A scan that stopped on a
    // refused file offers no choice and sends nothing.
    void callsignScanFinished(const QStringList &callsigns);

private:
    // One file of an import.
    struct Job
    {
        QString name;
        bool byCallsign = false; // a regular log whose lines go over only for the chosen callsigns
        QSet<QString> chosen;    // a set: a log may hold hundreds of thousands of lines and callsigns
        int batch = 0;           // the call that queued it
    };
    // The callsign scan under way.
    struct CallsignScan
    {
        QStringList names;
        int next = 0; // the name to open next
        std::unique_ptr<QFile> file;
        QStringList found; // in order of discovery
        QSet<QString> seen;
    };
    enum class Reader
    {
        Regular,
        Satnogs
    };

    bool isOwnLog(const QString &name) const;
    bool openChecked(const QString &name, QFile &file);
    bool checkHeader(QFile &file, const QString &name);
    void reportInvalid(const QString &name);
    void reportUnknownEnding(const QString &name);

    bool refusedWhileScanning();
    void runScanSlice();
    bool scanNextFile(); // false when the scan has ended
    void scanLine();
    void endScan(bool complete);

    void queue(QList<Job> jobs);
    void runSlice();
    bool openNext();
    void handOver(const LogImportMessage &m);
    void readLine();
    void closeFile();

    OperatorDialogs *m_dialogs = nullptr;
    LogImportSink m_sink;
    QString m_ownLog;
    QStringList m_callsignFiles;
    bool m_callsignScanStopped = false;

    std::unique_ptr<CallsignScan> m_scan;
    QTimer m_scanSlice;

    QList<Job> m_jobs; // files still to read, in order
    int m_lastBatch = 0;
    QTimer m_slice;
    bool m_inSlice = false;
    // The file being read.
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<OutcomePairing> m_pairing; // a regular log's
    Job m_current;
    Reader m_reader = Reader::Regular;
    quint64 m_stamp = 1;
    int m_linesRead = 0;
    int m_handedOver = 0; // messages of the current batch
};
