#include "sids_forwarder.h"

#include "ax25_frame.h"
#include "ax25_header.h"
#include "repeated_diagnostic.h"
#include "sids_form.h"
#include "telbus_config_data.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace zgw {

SidsForwarder::SidsForwarder(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)),
      m_invalidUrlNote(new RepeatedDiagnostic(QtWarningMsg, this)),
      m_postErrorNote(new RepeatedDiagnostic(QtCriticalMsg, this)),
      m_sslErrorNote(new RepeatedDiagnostic(QtCriticalMsg, this)),
      m_endedNote(new RepeatedDiagnostic(QtCriticalMsg, this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &SidsForwarder::handleEndOfRequest);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &SidsForwarder::handleError);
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
    // Owned by the application, so that what it counts is written before the error log closes.
    static QPointer<RepeatedDiagnostic> note;
    if (!note)
        note = new RepeatedDiagnostic(QtWarningMsg, QCoreApplication::instance());
    return *note;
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
    QNetworkRequest request(requestUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = m_manager->post(request, query);
    // Without a bound Qt's network thread reads a fast body into memory as fast as it comes, however
    // late this thread turns to the abort. Qt hands the bound to that thread only once the request
    // has started, which a post does from the event loop: set here, it would be lost. Queued after
    // the start, it reaches the network thread before the reply can.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(ReadBufferBytes); }, Qt::QueuedConnection);
    ++m_pending;
    bound(reply, url);
    if (reply->error() != QNetworkReply::NoError) {
        m_postErrorNote->report(
            "networkManager.post rised error with code: " +
            QString::fromLatin1(
                QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())));
    }
    return true;
}

void SidsForwarder::bound(QNetworkReply *reply, const QString &url)
{
    const auto end = [this, reply](const QString &why) {
        if (reply->isFinished())
            return;
        m_endedNote->report(why);
        reply->abort(); // finishes it at once, which frees its slot
    };
    // Nothing reads the reply, so what is available is all it brought.
    const auto endIfTooLarge = [reply, url, end] {
        if (reply->bytesAvailable() > MaxReplyBytes)
            end(QStringLiteral("SiDS: the reply from %1 passed %2 bytes; request ended, post failed")
                    .arg(url)
                    .arg(MaxReplyBytes));
    };
    connect(reply, &QNetworkReply::readyRead, this, endIfTooLarge);
    // Qt holds readyRead back while more pieces wait for this thread, so a reply that comes faster
    // than they are taken is also looked at from a timer. A transfer timeout restarts with every
    // byte, so a server that drips would hold a slot for ever: each request has a deadline.
    auto *look = new QTimer(reply);
    look->setInterval(ReplyLookMs);
    QElapsedTimer since;
    since.start();
    connect(look, &QTimer::timeout, this, [url, end, endIfTooLarge, since, ms = requestDeadlineMs] {
        endIfTooLarge();
        if (since.elapsed() >= ms)
            end(QStringLiteral("SiDS: no whole reply from %1 within %2 ms; request ended, post failed")
                    .arg(url)
                    .arg(ms));
    });
    look->start();
}

void SidsForwarder::handleEndOfRequest(QNetworkReply *reply)
{
    if (m_pending > 0)
        --m_pending;
    reply->deleteLater();
    emit requestFinished();
}

void SidsForwarder::handleError(QNetworkReply *reply, const QList<QSslError> &errors)
{
    Q_UNUSED(reply)
    // One line per request: a server with a bad certificate fails every frame posted to it.
    QStringList texts;
    for (const QSslError &e : errors)
        texts << e.errorString();
    m_sslErrorNote->report(QStringLiteral("AX25_connector::handleError: QNetworkReply's error list: %1")
                               .arg(texts.join(QStringLiteral("; "))));
}

} // namespace zgw
