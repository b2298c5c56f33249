#include "sat_tle_downloader.h"

#include "outside_text.h"
#include "resource_paths.h"
#include "sat_tle_config.h"
#include "tle_check.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int NameMatchLength = 22;
} // namespace

SatTleDownloader::SatTleDownloader(const QString &tleDir, const QString &urlFile, QObject *parent)
    : QObject(parent), m_tleDir(tleDir), m_urlFile(urlFile), m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &SatTleDownloader::slotHttpGetFinished);
}

SatTleDownloader::~SatTleDownloader()
{
    qDeleteAll(m_entries);
}

QString SatTleDownloader::tleFile(const QString &name) const
{
    return m_tleDir + ResourcePaths::visibleFileName(name) + QStringLiteral(".tle");
}

void SatTleDownloader::scanTleFolder()
{
    qDeleteAll(m_entries);
    m_entries.clear();
    const QDir dir(m_tleDir);
    const QStringList names = dir.entryList({QStringLiteral("*.txt"), QStringLiteral("*.tle")}, QDir::Files);
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qCritical().noquote() << QStringLiteral("Failed to open tle file: ") +
                                         OutsideText::escaped(file.fileName());
            continue;
        }
        const QString first = QString::fromUtf8(file.readLine(1024));
        const QString second = QString::fromUtf8(file.readLine(1024));
        if (first.startsWith(QLatin1String("1 ")) && second.startsWith(QLatin1String("2 ")))
            m_entries.append(new SatTleConfig(name.section(QLatin1Char('.'), 0, 0), QString(), true));
    }
}

SatTleConfig *SatTleDownloader::entryFor(const QString &nameLine)
{
    for (SatTleConfig *e : qAsConst(m_entries))
        if (e->name.left(NameMatchLength) == nameLine.left(NameMatchLength))
            return e;
    m_entries.append(new SatTleConfig(nameLine, QString()));
    return m_entries.last();
}

int SatTleDownloader::startTleDownload()
{
    m_requests = m_downloaded = m_errors = 0;
    m_busy = false;
    QFile file(m_urlFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical().noquote() << QStringLiteral("Failed to open url file for tle update: ") +
                                     OutsideText::escaped(m_urlFile);
        return 0;
    }
    QList<QPair<SatTleConfig *, QString>> pairs;
    while (!file.atEnd()) {
        QString name = QString::fromUtf8(file.readLine(4096));
        QString url = file.atEnd() ? QString() : QString::fromUtf8(file.readLine(4096));
        name.chop(name.endsWith(QLatin1Char('\n')) ? 1 : 0);
        url.chop(url.endsWith(QLatin1Char('\n')) ? 1 : 0);
        SatTleConfig *entry = entryFor(name);
        entry->url = url;
        pairs.append({entry, url});
    }
    if (pairs.isEmpty())
        return -1;
    m_busy = true;
    for (const auto &p : qAsConst(pairs)) {
        ++m_requests;
        const QUrl url = QUrl::fromUserInput(p.second);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            qWarning().noquote() << QStringLiteral("Failed to download tle: not an http or https URL : ") +
                                        OutsideText::escaped(p.second);
            ++m_errors;
            continue;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        // Without this Qt asks for gzip and inflates it, beyond any bound on what arrives.
        request.setRawHeader("Accept-Encoding", "identity");
        QNetworkReply *reply = m_manager->get(request);
        // Set before the transfer starts: without it Qt's network thread reads a fast endless body
        // without pause (gigabytes), and never turns to the abort that would close the connection.
        reply->setReadBufferSize(ReadBufferSize);
        m_pending.insert(reply, Pending{p.first, QString()});
        watch(reply);
    }
    // Every request may have been refused at once: the end is still reported from the event loop.
    QMetaObject::invokeMethod(this, &SatTleDownloader::finishIfDone, Qt::QueuedConnection);
    return 1;
}

void SatTleDownloader::watch(QNetworkReply *reply)
{
    const QString tooLarge = QStringLiteral("the reply is larger than %1 bytes").arg(MaxReplySize);
    // What is announced or already there decides; the read buffer holds at most ReadBufferSize.
    connect(reply, &QNetworkReply::metaDataChanged, this, [=] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxReplySize)
            stop(reply, tooLarge);
    });
    connect(reply, &QNetworkReply::readyRead, this, [=] {
        if (reply->bytesAvailable() > MaxReplySize)
            stop(reply, tooLarge);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [=](qint64 received, qint64 total) {
        if (received > MaxReplySize || total > MaxReplySize)
            stop(reply, tooLarge);
    });
    // Times a transfer without data: the deadline below bounds a slow drip.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    const QString quiet = m_timeoutMs % 1000 == 0 ? QStringLiteral("%1 s").arg(m_timeoutMs / 1000)
                                                  : QStringLiteral("%1 ms").arg(m_timeoutMs);
    connect(idle, &QTimer::timeout, this, [=] { stop(reply, QStringLiteral("no data for %1").arg(quiet)); });
    connect(reply, &QNetworkReply::metaDataChanged, idle, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::readyRead, idle, qOverload<>(&QTimer::start));
    idle->start(m_timeoutMs);
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this,
            [=] { stop(reply, QStringLiteral("the transfer took longer than %1 ms").arg(m_deadlineMs)); });
    deadline->start(m_deadlineMs);
}

void SatTleDownloader::stop(QNetworkReply *reply, const QString &why)
{
    const auto it = m_pending.find(reply);
    if (it == m_pending.end() || !it->stopped.isEmpty())
        return; // already finished, or being stopped
    it->stopped = why;
    reply->abort();
}

bool SatTleDownloader::handleReply(QNetworkReply *reply, SatTleConfig *entry, const QString &stopped)
{
    // The error text holds the server's reason phrase, and after a redirect the server chose the
    // URL (toString() decodes %C2%9B to a raw control): both are quoted escaped.
    const QString url = OutsideText::escaped(reply->url().toString());
    if (!stopped.isEmpty() || reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << QStringLiteral("Failed to download tle: ") +
                                    (stopped.isEmpty() ? OutsideText::escaped(reply->errorString())
                                                       : stopped) +
                                    QStringLiteral(" : ") + url;
        return false;
    }
    if (!entry)
        return false;
    QByteArray bytes = reply->read(MaxReplySize + 1);
    if (bytes.size() > MaxReplySize)
        return false;
    QString line1, line2;
    const QString problem = TleCheck::replyProblem(bytes, entry->name, NameMatchLength, &line1, &line2);
    if (!problem.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Failed to download tle: ") + problem + QStringLiteral(" : ") +
                                    url;
        return false;
    }
    qInfo().noquote() << QStringLiteral("Update TLE for: ") + OutsideText::escaped(entry->name);
    QDir().mkpath(m_tleDir);
    // A satellite already in the folder keeps its file; only one first met in the URL list gets
    // a name made safe.
    QSaveFile file(entry->inFolder ? m_tleDir + entry->name + QStringLiteral(".tle") : tleFile(entry->name));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((line1 + QLatin1Char('\n') + line2 + QLatin1Char('\n')).toUtf8()) < 0 || !file.commit()) {
        qWarning().noquote() << QStringLiteral("Failed to update file ") +
                                    OutsideText::escaped(file.fileName());
        return false;
    }
    return true;
}

void SatTleDownloader::slotHttpGetFinished(QNetworkReply *reply)
{
    const Pending pending = m_pending.take(reply);
    if (handleReply(reply, pending.entry.data(), pending.stopped))
        ++m_downloaded;
    else
        ++m_errors;
    reply->deleteLater();
    // From the event loop: a stopped reply is finished inside abort(), which closes its connection
    // only after it returns, and the operator's box for the result would hold it open meanwhile.
    QMetaObject::invokeMethod(this, &SatTleDownloader::finishIfDone, Qt::QueuedConnection);
}

void SatTleDownloader::finishIfDone()
{
    if (!m_busy || m_downloaded + m_errors != m_requests)
        return;
    const int downloaded = m_downloaded;
    const int errors = m_errors;
    m_requests = m_downloaded = m_errors = 0;
    m_busy = false;
    emit signalTleDownloadFinished(downloaded, errors);
}
