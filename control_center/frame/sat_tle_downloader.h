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
// fetched, never downgraded by a redirect; every transfer has a timeout and a size bound, so an
// update always ends. GUI thread only.
class SatTleDownloader : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxReplySize = 64 * 1024;
    static constexpr int DefaultTimeoutMs = 30000;

    SatTleDownloader(const QString &tleDir, const QString &urlFile, QObject *parent = nullptr);
    ~SatTleDownloader() override;

    void scanTleFolder();
    // 1 when requests were sent, -1 when the URL list holds no entry, 0 when it cannot be read.
    int startTleDownload();

    bool isBusy() const { return m_busy; }
    QList<SatTleConfig *> entries() const { return m_entries; }
    QString tleDir() const { return m_tleDir; }
    void setTransferTimeout(int ms) { m_timeoutMs = ms; }
    // The file an entry's elements go to: its name made safe for one file name.
    QString tleFile(const QString &name) const;

signals:
    void signalTleDownloadFinished(int nDownloaded, int nErrors);

public slots:
    void slotHttpGetFinished(QNetworkReply *reply);

private:
    SatTleConfig *entryFor(const QString &nameLine);
    bool handleReply(QNetworkReply *reply, SatTleConfig *entry);
    void countError();
    void finishIfDone();

    QString m_tleDir;
    QString m_urlFile;
    QList<SatTleConfig *> m_entries;
    QNetworkAccessManager *m_manager = nullptr;
    QHash<QNetworkReply *, QPointer<SatTleConfig>> m_pending;
    int m_requests = 0;
    int m_downloaded = 0;
    int m_errors = 0;
    bool m_busy = false;
    int m_timeoutMs = DefaultTimeoutMs;
};
