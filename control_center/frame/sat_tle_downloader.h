#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class BoundedHttp;
class SatTleConfig;
struct HttpReply;

// Keeps the orbital-element folder up to date: one HTTP GET per entry of the URL list (name and
// URL line pairs); each reply is checked against the entry of its own request and, when sound,
// replaces that satellite's ".tle" file through a temporary file. Only http and https URLs are
// fetched, never downgraded by a redirect. Every transfer goes through BoundedHttp, which ends it
// where the bytes are read once its reply or headers pass their bound, or what its connection
// brings beyond them passes its own, after a time in which no byte of the reply came, or at a
// deadline for the whole transfer (name lookups included), so an update always ends; an ended
// transfer's connection is closed. Replies are asked for without compression, so none is inflated
// here. GUI thread only.
class SatTleDownloader : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 30000;     // without data
    static constexpr int DefaultDeadlineMs = 60000;    // for the whole transfer

    SatTleDownloader(const QString &tleDir, const QString &urlFile, QObject *parent = nullptr);
    ~SatTleDownloader() override;

    void scanTleFolder();
    // 1 when requests were sent, -1 when the URL list holds no entry, 0 when it cannot be read.
    int startTleDownload();

    bool isBusy() const { return m_busy; }
    QList<SatTleConfig *> entries() const { return m_entries; }
    QString tleDir() const { return m_tleDir; }
    void setTransferTimeout(int ms) { m_timeoutMs = ms; }
    void setTransferDeadline(int ms) { m_deadlineMs = ms; }
    // The file an entry's elements go to: its name made safe for one file name.
    QString tleFile(const QString &name) const;

signals:
    void signalTleDownloadFinished(int nDownloaded, int nErrors);

public slots:
    void slotHttpGetFinished(quint64 request, const HttpReply &reply);

private:
    SatTleConfig *entryFor(const QString &nameLine);
    bool handleReply(const HttpReply &reply, SatTleConfig *entry);
    void finishIfDone();

    QString m_tleDir;
    QString m_urlFile;
    QList<SatTleConfig *> m_entries;
    BoundedHttp *m_http = nullptr;
    QHash<quint64, QPointer<SatTleConfig>> m_pending; // the satellite each request is for
    int m_requests = 0;
    int m_downloaded = 0;
    int m_errors = 0;
    bool m_busy = false;
    int m_timeoutMs = DefaultTimeoutMs;
    int m_deadlineMs = DefaultDeadlineMs;
};
