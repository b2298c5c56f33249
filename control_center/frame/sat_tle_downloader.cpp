/*
 * Fetches orbital elements for each name and URL pair of the URL list and writes each accepted
 * reply to that satellite's file. scanTleFolder() rebuilds the entry list from folder files whose
 * first two lines start with "1 " and "2 ". startTleDownload() matches each list name to an entry
 * on its first 22 characters, adding unmatched names, starts one BoundedHttp request per http or
 * https URL, and maps each request id to its entry in m_pending. Every finished reply counts as
 * downloaded or as an error, and finishIfDone(), always run queued, emits the finished signal once
 * those two counts add up to the requests.
 */
#include "sat_tle_downloader.h"

#include "bounded_http.h"
#include "file_fault.h"
#include "outside_text.h"
#include "resource_paths.h"
#include "sat_tle_config.h"
#include "tle_check.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace {
// Names are compared on this many leading characters when list lines are matched to entries, and
// this number is also passed to TleCheck for the reply check.
constexpr int NameMatchLength = 22;
} // namespace

SatTleDownloader::SatTleDownloader(const QString &tleDir, const QString &urlFile, QObject *parent)
    : QObject(parent), m_tleDir(tleDir), m_urlFile(urlFile), m_http(new BoundedHttp(this))
{
    connect(m_http, &BoundedHttp::finished, this, &SatTleDownloader::slotHttpGetFinished);
}

SatTleDownloader::~SatTleDownloader()
{
    // The downloader owns every entry, and m_pending holds only QPointers to them; a rescan during
    // an update deletes the entries, so those pointers become null and the late replies count as
    // errors.
    qDeleteAll(m_entries);
}

QString SatTleDownloader::tleFile(const QString &name) const
{
    // m_tleDir is joined with no separator added, so it must end with one: "tle/" with "ISS" gives
    // "tle/ISS.tle".
    return m_tleDir + ResourcePaths::visibleFileName(name) + QStringLiteral(".tle");
}

void SatTleDownloader::scanTleFolder()
{
    // A rescan deletes every entry, including those added from the URL list, together with their
    // URLs.
    qDeleteAll(m_entries);
    m_entries.clear();
    const QDir dir(m_tleDir);
    const QStringList names = dir.entryList({QStringLiteral("*.txt"), QStringLiteral("*.tle")}, QDir::Files);
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            FileFault::critical(QStringLiteral("Failed to open tle file: ") +
                                OutsideText::escaped(file.fileName()));
            continue;
        }
        // Only two lines are read, each capped at 1024 bytes. A file counts when it holds just the
        // two element lines, with no name line before them.
        const QString first = QString::fromUtf8(file.readLine(1024));
        const QString second = QString::fromUtf8(file.readLine(1024));
        if (first.startsWith(QLatin1String("1 ")) && second.startsWith(QLatin1String("2 ")))
            m_entries.append(new SatTleConfig(name.section(QLatin1Char('.'), 0, 0), QString(), true));
    }
}

SatTleConfig *SatTleDownloader::entryFor(const QString &nameLine)
{
    // The first entry that agrees on the first 22 characters wins, so two names that differ only
    // after that share one entry. An unmatched line becomes a new entry that is not marked
    // inFolder.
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
        // Lines are read in pairs. An odd last name line gets an empty URL, which fails the scheme
        // check below and counts as an error.
        QString url = file.atEnd() ? QString() : QString::fromUtf8(file.readLine(4096));
        name.chop(name.endsWith(QLatin1Char('\n')) ? 1 : 0);
        url.chop(url.endsWith(QLatin1Char('\n')) ? 1 : 0);
        SatTleConfig *entry = entryFor(name);
        entry->url = url;
        pairs.append({entry, url});
    }
    // Because m_busy stays false, an empty list never leads to a finished signal.
    if (pairs.isEmpty())
        return -1;
    // m_busy is set before any request starts, so finishIfDone() can only report an update that
    // actually began.
    m_busy = true;
    for (const auto &p : qAsConst(pairs)) {
        // Every pair counts as a request, refused ones included; a refused pair is also counted as
        // an error, so the totals still meet at the end.
        ++m_requests;
        // fromUserInput may add a scheme to a bare host name, and only an http or https result is
        // fetched.
        const QUrl url = QUrl::fromUserInput(p.second);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            FileFault::warning(QStringLiteral("Failed to download tle: not an http or https URL : ") +
                               OutsideText::escaped(p.second));
            ++m_errors;
            continue;
        }
        HttpRequest request;
        request.url = url;
        request.followRedirects = true;
        // Without compression: nothing is inflated here, beyond the bound on what arrives.
        request.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept-Encoding: identity"};
        request.noDataMs = m_timeoutMs;
        request.deadlineMs = m_deadlineMs;
        QString refused;
        const quint64 id = m_http->start(request, &refused);
        // An id of 0 means BoundedHttp refused to start the request, and refused then says why.
        if (id == 0) {
            qWarning().noquote() << QStringLiteral("Failed to download tle: ") +
                                        OutsideText::escaped(refused) + QStringLiteral(" : ") +
                                        OutsideText::escaped(p.second);
            ++m_errors;
            continue;
        }
        m_pending.insert(id, p.first);
    }
    // Every request may have been refused at once: the end is still reported from the event loop.
    QMetaObject::invokeMethod(this, &SatTleDownloader::finishIfDone, Qt::QueuedConnection);
    return 1;
}

bool SatTleDownloader::handleReply(const HttpReply &reply, SatTleConfig *entry)
{
    // The reason phrase is the server's, and after a redirect the server chose the URL (toString()
    // decodes %C2%9B to a raw control): both are quoted escaped.
    const QString url = OutsideText::escaped(reply.url.toString());
    QString failure = reply.why();
    // With no transport failure, a status of 400 or above still fails: 404 "Not Found" gives "the
    // server replied 404 Not Found". Lower statuses go on to the body check.
    if (failure.isEmpty() && reply.status >= 400)
        failure = QStringLiteral("the server replied %1 %2")
                      .arg(reply.status)
                      .arg(QString::fromLatin1(reply.reason));
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Failed to download tle: ") + OutsideText::escaped(failure) +
                                    QStringLiteral(" : ") + url;
        return false;
    }
    // When a rescan has deleted the entry, the reply counts as an error and no file is touched.
    if (!entry)
        return false;
    const QByteArray &bytes = reply.body;
    QString line1, line2;
    // Any problem text rejects the reply and leaves the existing file as it was; on success, line1
    // and line2 receive the two element lines.
    const QString problem = TleCheck::replyProblem(bytes, entry->name, NameMatchLength, &line1, &line2);
    if (!problem.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Failed to download tle: ") + problem + QStringLiteral(" : ") +
                                    url;
        return false;
    }
    qInfo().noquote() << QStringLiteral("Update TLE for: ") + OutsideText::escaped(entry->name);
    // The result of mkpath is not checked, so a folder that cannot be made shows up as the open
    // failing below.
    QDir().mkpath(m_tleDir);
    // A satellite already in the folder keeps its file; only one first met in the URL list gets
    // a name made safe.
    QSaveFile file(entry->inFolder ? m_tleDir + entry->name + QStringLiteral(".tle") : tleFile(entry->name));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old elements in place. The new file holds just the two element lines.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((line1 + QLatin1Char('\n') + line2 + QLatin1Char('\n')).toUtf8()) < 0 || !file.commit()) {
        qWarning().noquote() << QStringLiteral("Failed to update file ") +
                                    OutsideText::escaped(file.fileName());
        return false;
    }
    return true;
}

void SatTleDownloader::slotHttpGetFinished(quint64 request, const HttpReply &reply)
{
    // take() removes the id, so each request's reply is counted only once.
    const QPointer<SatTleConfig> entry = m_pending.take(request);
    if (handleReply(reply, entry.data()))
        ++m_downloaded;
    else
        ++m_errors;
    // From the event loop: the operator's box for the result is modal, and this runs where the
    // transfer ended.
    QMetaObject::invokeMethod(this, &SatTleDownloader::finishIfDone, Qt::QueuedConnection);
}

void SatTleDownloader::finishIfDone()
{
    // Nothing is reported until every request has either downloaded or failed: 3 requests with 2
    // downloaded and 1 error emit (2, 1).
    if (!m_busy || m_downloaded + m_errors != m_requests)
        return;
    const int downloaded = m_downloaded;
    const int errors = m_errors;
    // The counters are reset before the emit, so a slot connected to the signal can start the next
    // update at once.
    m_requests = m_downloaded = m_errors = 0;
    m_busy = false;
    emit signalTleDownloadFinished(downloaded, errors);
}
