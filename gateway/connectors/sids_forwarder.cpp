/*
 * Sends each received AX.25 frame whose source callsign is in the satellite map as one SiDS form
 * POST to every configured URL. readConfig fills the station fields, the map and the URLs. forward
 * looks up the NORAD id and calls post once for the main URL and once for the reserve URL. post
 * checks that URL's cap, builds the query, starts the request through BoundedHttp and records its
 * id in m_urls. handleEndOfRequest takes the id out again, reports any end that lacks a whole
 * reply, and emits requestFinished.
 */
#include "sids_forwarder.h"

#include "ax25_frame.h"
#include "ax25_header.h"
#include "bounded_http.h"
#include "kept_link_notes.h"
#include "sids_form.h"
#include "telbus_config_data.h"

#include <algorithm>

namespace zgw {

namespace {
// The line of a request that ended without a whole reply; empty for one that has it.
QString endedLine(const QString &url, const HttpReply &reply)
{
    // Each bounded end names the limit that stopped it, taken from BoundedHttp's constants or from
    // the reply's own timeouts.
    switch (reply.end) {
    case HttpReply::End::Completed:
        return QString();
    case HttpReply::End::BodyTooLarge:
        return QStringLiteral("SiDS: the reply from %1 passed %2 bytes; request ended, post failed")
            .arg(url)
            .arg(BoundedHttp::MaxBodyBytes);
    case HttpReply::End::HeadersTooLarge:
        return QStringLiteral("SiDS: the headers from %1 passed %2 bytes; request ended, post failed")
            .arg(url)
            .arg(BoundedHttp::MaxHeaderBytes);
    case HttpReply::End::UnusedBytes:
        return QStringLiteral("SiDS: the reply from %1 brought more than %2 bytes that were neither "
                              "body nor headers; request ended, post failed")
            .arg(url)
            .arg(BoundedHttp::MaxUnusedBytes);
    case HttpReply::End::NoData:
        return QStringLiteral("SiDS: no data from %1 for %2 ms; request ended, post failed")
            .arg(url)
            .arg(reply.noDataMs);
    case HttpReply::End::Deadline:
        return QStringLiteral("SiDS: no whole reply from %1 within %2 ms; request ended, post failed")
            .arg(url)
            .arg(reply.deadlineMs);
    // A plain failure has no limit to name, so it falls through to the generic line below.
    case HttpReply::End::Failed:
        break;
    }
    // A failure, and any other end: libcurl's reason or the reply's own.
    return QStringLiteral("SiDS: post to %1 failed: %2").arg(url, reply.why());
}
} // namespace

SidsForwarder::SidsForwarder(QObject *parent)
    : QObject(parent), m_http(new BoundedHttp(this)), m_notes(std::make_shared<SidsNotes>())
{
    connect(m_http, &BoundedHttp::finished, this, &SidsForwarder::handleEndOfRequest);
}

void SidsForwarder::readConfig(const TelbusConfigData &config)
{
    // A key that is absent leaves its member as it was, so a later readConfig without that key
    // keeps the earlier value.
    const auto copyIfPresent = [&config](const QString &key, QString &member) {
        if (config.values.contains(key))
            member = config.getParam(key);
    };
    copyIfPresent(QStringLiteral("SiDS_CallSign"), stationCallsign);
    copyIfPresent(QStringLiteral("SiDS_latitude"), latitude);
    copyIfPresent(QStringLiteral("SiDS_longitude"), longitude);
    // With the station incomplete, neither satellites nor URLs are read; forward would post
    // nothing anyway.
    if (!enabled())
        return;
    for (int i = 0; i < 2; ++i) {
        const QString callKey = QStringLiteral("SiDS_SatCallSign%1").arg(i);
        const QString idKey = QStringLiteral("SiDS_NORAD_id%1").arg(i);
        // A pair counts only when both keys are present; QMap::insert replaces the id, so pair 1
        // wins when both pairs name the same callsign.
        if (config.values.contains(callKey) && config.values.contains(idKey))
            satellites.insert(config.getParam(callKey), config.getParam(idKey));
    }
    copyIfPresent(QStringLiteral("SiDS_URL_main"), mainUrl);
    copyIfPresent(QStringLiteral("SiDS_URL_reserve"), reserveUrl);
}

int SidsForwarder::pendingRequests(const QString &url) const
{
    // Counts by URL string, so a main and reserve URL with equal text share one cap.
    return int(std::count(m_urls.cbegin(), m_urls.cend(), url));
}

bool SidsForwarder::enabled() const
{
    return !stationCallsign.isEmpty() && !latitude.isEmpty() && !longitude.isEmpty();
}

int SidsForwarder::forward(const QByteArray &frame, const QDateTime &utc)
{
    if (!enabled() || frame.size() < AX25Header::Size)
        return 0;
    // Byte 0 is the port byte, so offset 8 is byte 7 of the AX.25 block: the source address that
    // follows the 7-byte destination.
    const QString callsign = ax25_decode_callsign(reinterpret_cast<const quint8 *>(frame.constData()) + 8, 6);
    const auto it = satellites.constFind(callsign);
    if (it == satellites.constEnd())
        return 0;
    // The servers get the AX.25 frame without the port byte, and both posts share this copy.
    const QByteArray withoutPort = frame.mid(1);
    int started = 0;
    // Each URL is tried on its own, so a refused main post does not stop the reserve one; the
    // result is 0, 1 or 2.
    if (!mainUrl.isEmpty() && post(withoutPort, utc, mainUrl, it.value()))
        ++started;
    if (!reserveUrl.isEmpty() && post(withoutPort, utc, reserveUrl, it.value()))
        ++started;
    return started;
}

bool SidsForwarder::post(const QByteArray &frame, const QDateTime &utc, const QString &url,
                         const QString &noradId)
{
    if (frame.isEmpty())
        return false;
    // Each URL has its own requests: a server that holds them keeps no frame from the other.
    const int open = pendingRequests(url);
    // Example: with maxPending 16 and 16 requests open to this URL, the frame is dropped for this
    // URL only and one line goes to the notPosted note.
    if (open >= maxPending) {
        m_notes->notPosted.report(
            QStringLiteral("SiDS: %1 requests still open; frame not posted to %2").arg(open).arg(url));
        return false;
    }
    SidsForm form;
    form.noradId = noradId;
    form.source = stationCallsign;
    form.longitude = longitude;
    form.latitude = latitude;
    form.time = utc;
    form.frame = frame;
    // The same encoded query is appended to the URL and sent as the body.
    const QByteArray query = form.query();
    const QUrl requestUrl = SidsForm::requestUrl(url, query);
    if (!requestUrl.isValid()) {
        m_notes->invalidUrl.report(QStringLiteral("SiDS: invalid URL %1").arg(url));
        return false;
    }
    HttpRequest request;
    request.url = requestUrl;
    request.post = true;
    request.body = query;
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.deadlineMs = requestDeadlineMs;
    request.noDataMs = noDataMs;
    QString error;
    const quint64 id = m_http->start(request, &error);
    // An id of 0 means the request was not started, and `error` holds the reason.
    if (id == 0) {
        m_notes->refused.report("networkManager.post rised error with code: " + error);
        return false;
    }
    // The id is recorded only after a successful start, so refused requests never count toward the
    // cap.
    m_urls.insert(id, url);
    return true;
}

void SidsForwarder::handleEndOfRequest(quint64 id, const HttpReply &reply)
{
    // take() removes the entry before anything is reported; an unknown id yields an empty URL.
    const QString url = m_urls.take(id);
    // A certificate failure goes to its own note and every other incomplete end to the ended note.
    // A Completed reply reports nothing, whatever its content.
    if (reply.end == HttpReply::End::Failed && reply.certificateError)
        handleError(reply);
    else if (reply.end != HttpReply::End::Completed)
        m_notes->ended.report(endedLine(url, reply));
    // The entry is already gone, so pendingRequests() called from a connected slot no longer
    // counts this request.
    emit requestFinished(url);
}

void SidsForwarder::handleError(const HttpReply &reply)
{
    // One line per request: a server with a bad certificate fails every frame posted to it.
    if (reply.certificateError)
        m_notes->certificate.report(
            QStringLiteral("AX25_connector::handleError: QNetworkReply's error list: %1").arg(reply.error));
}

} // namespace zgw
