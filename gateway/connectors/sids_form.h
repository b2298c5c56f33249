#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace zgw {

// One telemetry report in the SiDS convention: the form fields, in their fixed order, as one
// percent-encoded query that is sent both in the URL and as the body.
struct SidsForm
{
    QString noradId;
    QString source; // the receiving station's callsign
    QString longitude;
    QString latitude;
    QDateTime time;   // reception time, UTC
    QByteArray frame; // the AX.25 frame without its port byte

    // noradID, source, locator=longLat, longitude, latitude, version=1.6.6, timestamp, frame.
    QByteArray query() const;
    // "2021-03-04T05:06:07.089Z"
    static QString timestamp(const QDateTime &utc);
    // The configured URL with the query appended ('&' when it already has a query); an invalid
    // URL when the configured one is not valid.
    static QUrl requestUrl(const QString &baseUrl, const QByteArray &query);
};

} // namespace zgw
