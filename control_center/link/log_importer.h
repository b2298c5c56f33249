#pragma once

#include "log_import_message.h"

#include <QString>
#include <QStringList>

class OperatorDialogs;
class TelbusLog;
class TelbusTableModel;

// Saving the History as a log and importing old logs into it: the control center's own regular
// logs and the gateway's radio frame logs, all of a log or only the messages of chosen callsigns.
// Each message read goes to the sink (the History dock's file intake, wired by the program's
// start-up), which must mark its record as not live. Every box and file chooser goes through the
// operator-prompt interface. A file that cannot be used is reported and the other files chosen
// with it are still read. GUI thread only.
class LogImporter
{
public:
    LogImporter(OperatorDialogs *dialogs, LogImportSink sink);

    // The regular log being written now: never imported. Compared by canonical path.
    void setOwnLogPath(const QString &path) { m_ownLog = path; }
    // Its recording is paused while messages are handed over.
    void setLog(TelbusLog *log) { m_log = log; }

    // "Save log as...": asks for a name and writes the History there.
    void saveLog(const TelbusTableModel &history);
    // The History's rows as a log the import reads back; an empty History gives an empty file.
    static bool writeLog(const TelbusTableModel &history, const QString &path);

    // "Open log...": asks for files and imports them. Returns the messages handed over.
    int openLog();
    int importFiles(const QStringList &names);

    // "Open log by callsign...": asks for files and scans them; the callsigns found, in the order
    // the callsign table lists them (the latest found first).
    QStringList openLogCallsign();
    QStringList scanCallsigns(const QStringList &names);
    QStringList callsignFiles() const { return m_callsignFiles; }
    // The last scan stopped on a refused file; its callsigns are not offered.
    bool callsignScanStopped() const { return m_callsignScanStopped; }
    // The accepted choice: the lines of the scanned files whose callsign is empty or chosen.
    int importCallsigns(const QStringList &chosen);

private:
    bool isOwnLog(const QString &name) const;
    bool openChecked(const QString &name, class QFile &file);
    bool checkHeader(class QFile &file, const QString &name);
    void reportInvalid(const QString &name);
    int handOver(const std::function<int(const LogImportSink &)> &read);

    OperatorDialogs *m_dialogs = nullptr;
    LogImportSink m_sink;
    QString m_ownLog;
    TelbusLog *m_log = nullptr;
    QStringList m_callsignFiles;
    bool m_callsignScanStopped = false;
};
