#include "sids_forwarder.h"

#include "ax25_frame.h"
#include "ax25_header.h"
#include "bounded_http.h"
#include "repeated_diagnostic.h"
#include "sids_form.h"
#include "telbus_config_data.h"

#include <QCoreApplication>
#include <QPointer>

namespace zgw {

namespace {
// A note that outlives the forwarders, since a new one comes with every rebuilt connector. Owned
// by the application, so that what it counts is written before the error log closes.
RepeatedDiagnostic &sharedNote(QPointer<RepeatedDiagnostic> &note, QtMsgType type)
{
    if (!note)
        note = new RepeatedDiagnostic(type, QCoreApplication::instance());
    return *note;
}
} // namespace

SidsForwarder::SidsForwarder(QObject *parent)
    : QObject(parent), m_http(new BoundedHttp(this)),
      m_invalidUrlNote(new RepeatedDiagnostic(QtWarningMsg, this)),
      m_postErrorNote(new RepeatedDiagnostic(QtCriticalMsg, this)),
      m_sslErrorNote(new RepeatedDiagnostic(QtCriticalMsg, this))
{
    connect(m_http, &BoundedHttp::finished, this, &SidsForwarder::handleEndOfRequest);
}

void SidsForwarder::readConfig(const TelbusConfigData &config)
{
    const auto copyIfPresent = [&config](const QString &key, QString &member) {
        if (config.values.contains(key))
            member = config.getParam(key);
    };
    copyIfPresent(QStringLiteral("SiDS_CallSign"), stationCallsign);
    copyIfPresent(QStringLiteral("SiDS_latitude"), latitude);
    copyIfPresent(QStringLiteral("SiDS_longitude"), longitude);
    if (!enabled())
        return;
    for (int i = 0; i < 2; ++i) {
        const QString callKey = QStringLiteral("SiDS_SatCallSign%1").arg(i);
        const QString idKey = QStringLiteral("SiDS_NORAD_id%1").arg(i);
        if (config.values.contains(callKey) && config.values.contains(idKey))
            satellites.insert(config.getParam(callKey), config.getParam(idKey));
    }
    copyIfPresent(QStringLiteral("SiDS_URL_main"), mainUrl);
    copyIfPresent(QStringLiteral("SiDS_URL_reserve"), reserveUrl);
}

RepeatedDiagnostic &SidsForwarder::notPostedNote()
{
    static QPointer<RepeatedDiagnostic> note;
    return sharedNote(note, QtWarningMsg);
}

RepeatedDiagnostic &SidsForwarder::endedNote()
{
    static QPointer<RepeatedDiagnostic> note;
    return sharedNote(note, QtCriticalMsg);
}

bool SidsForwarder::enabled() const
{
    return !stationCallsign.isEmpty() && !latitude.isEmpty() && !longitude.isEmpty();
}

int SidsForwarder::forward(const QByteArray &frame, const QDateTime &utc)
{
    if (!enabled() || frame.size() < AX25Header::Size)
        return 0;
    const QString callsign = ax25_decode_callsign(reinterpret_cast<const quint8 *>(frame.constData()) + 8, 6);
    const auto it = satellites.constFind(callsign);
    if (it == satellites.constEnd())
        return 0;
    const QByteArray withoutPort = frame.mid(1);
    int started = 0;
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
    if (m_pending >= maxPending) {
        notPostedNote().report(
            QStringLiteral("SiDS: %1 requests still open; frame not posted to %2").arg(m_pending).arg(url));
        return false;
    }
    SidsForm form;
    form.noradId = noradId;
    form.source = stationCallsign;
    form.longitude = longitude;
    form.latitude = latitude;
    form.time = utc;
    form.frame = frame;
    const QByteArray query = form.query();
    const QUrl requestUrl = SidsForm::requestUrl(url, query);
    if (!requestUrl.isValid()) {
        m_invalidUrlNote->report(QStringLiteral("SiDS: invalid URL %1").arg(url));
        return false;
    }
    HttpRequest request;
    request.url = requestUrl;
    request.post = true;
    request.body = query;
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.deadlineMs = requestDeadlineMs;
    QString error;
    const quint64 id = m_http->start(request, &error);
    if (id == 0) {
        m_postErrorNote->report("networkManager.post rised error with code: " + error);
        return false;
    }
    m_urls.insert(id, url);
    ++m_pending;
    return true;
}

void SidsForwarder::handleEndOfRequest(quint64 id, const HttpReply &reply)
{
    const QString url = m_urls.take(id);
    switch (reply.end) {
    case HttpReply::End::BodyTooLarge:
        endedNote().report(
            QStringLiteral("SiDS: the reply from %1 passed %2 bytes; request ended, post failed")
                .arg(url)
                .arg(BoundedHttp::MaxBodyBytes));
        break;
    case HttpReply::End::HeadersTooLarge:
        endedNote().report(
            QStringLiteral("SiDS: the headers from %1 passed %2 bytes; request ended, post failed")
                .arg(url)
                .arg(BoundedHttp::MaxHeaderBytes));
        break;
    case HttpReply::End::UnusedBytes:
        endedNote().report(
            QStringLiteral("SiDS: the reply from %1 brought more than %2 bytes that were neither "
                           "body nor headers; request ended, post failed")
                .arg(url)
                .arg(BoundedHttp::MaxUnusedBytes));
        break;
    case HttpReply::End::Deadline:
        endedNote().report(
            QStringLiteral("SiDS: no whole reply from %1 within %2 ms; request ended, post failed")
                .arg(url)
                .arg(reply.deadlineMs));
        break;
    case HttpReply::End::Failed:
        handleError(reply);
        break;
    case HttpReply::End::Completed:
    case HttpReply::End::NoData:
        break;
    }
    if (m_pending > 0)
        --m_pending;
    emit requestFinished();
}

void SidsForwarder::handleError(const HttpReply &reply)
{
    // One line per request: a server with a bad certificate fails every frame posted to it.
    if (reply.certificateError)
        m_sslErrorNote->report(
            QStringLiteral("AX25_connector::handleError: QNetworkReply's error list: %1").arg(reply.error));
}

} // namespace zgw
