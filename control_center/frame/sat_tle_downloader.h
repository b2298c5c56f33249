#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class SatTleConfig;

// Keeps the orbital-element folder up to date: one HTTP GET per entry of the URL list (name and
// URL line pairs); each reply is checked against the entry of its own request and, when sound,
// replaces that satellite's ".tle" file through a temporary file. Only http and https URLs are
// fetched, never downgraded by a redirect. Every transfer is bounded: replies are asked for without
// compression (so none is inflated here), read into a buffer of ReadBufferSize, and stopped
// past MaxReplySize, after a time without data, and at a deadline for the whole transfer,
// so an update always ends; a stopped transfer's connection is closed. GUI thread only.
class SatTleDownloader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxReplySize = 64 * 1024;
    // Qt's network thread hands a bounded buffer what it read piece by piece, and waits for a read
    // at the first piece that does not fit the room left. Nothing here reads before the end, so
    // with twice the bound it can only wait once more than MaxReplySize is here to be refused.
    static constexpr qint64 ReadBufferSize = 2 * (MaxReplySize + 1);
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
    void slotHttpGetFinished(QNetworkReply *reply);

private:
    SatTleConfig *entryFor(const QString &nameLine);
    // A request under way: the satellite it is for, and why it was stopped when it was.
    struct Pending
    {
        QPointer<SatTleConfig> entry;
        QString stopped;
    };

    void watch(QNetworkReply *reply);
    void stop(QNetworkReply *reply, const QString &why);
    bool handleReply(QNetworkReply *reply, SatTleConfig *entry, const QString &stopped);
    void countError();
    void finishIfDone();

    QString m_tleDir;
    QString m_urlFile;
    QList<SatTleConfig *> m_entries;
    QNetworkAccessManager *m_manager = nullptr;
    QHash<QNetworkReply *, Pending> m_pending;
    int m_requests = 0;
    int m_downloaded = 0;
    int m_errors = 0;
    bool m_busy = false;
    int m_timeoutMs = DefaultTimeoutMs;
    int m_deadlineMs = DefaultDeadlineMs;
};
