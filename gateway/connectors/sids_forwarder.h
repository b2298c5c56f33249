#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class BoundedHttp;
class RepeatedDiagnostic;
struct HttpReply;

namespace zgw {

class TelbusConfigData;

// Posts received frames of known satellites to SiDS telemetry servers (one form-encoded POST per
// frame and URL). Off unless the station's callsign, latitude and longitude are all set. Posts are
// asynchronous, each ends by its deadline, and they are capped in number, so a server that does not
// answer cannot make requests pile up: a frame over the cap is not posted, and said through one
// repeated-line note that every forwarder shares, since a new one comes with every rebuilt
// connector. A reply's content is not examined. The requests go through BoundedHttp: one whose
// reply's body or headers pass their bound is ended where the bytes are read, as is one whose
// connection brings more beyond them than their bound (chunk extensions without end) and one still
// open at its deadline (a name lookup included), and each is counted as a failed post through a
// note that is also shared.
// GUI thread only.
class SidsForwarder : public QObject
{
    Q_OBJECT
public:
    // From the post to the end of the reply, however the server paces it.
    static constexpr int DefaultRequestDeadlineMs = 15000;
    static constexpr int DefaultMaxPending = 16;

    explicit SidsForwarder(QObject *parent = nullptr);

    // Reads the SiDS keys: station (all three needed), callsign/NORAD pairs 0 and 1, the URLs.
    void readConfig(const TelbusConfigData &config);
    bool enabled() const;

    // One received frame (port byte first). Frames shorter than a whole AX.25 block, or from a
    // callsign not in the map, post nothing. Returns the number of posts started.
    int forward(const QByteArray &frame, const QDateTime &utc);
    // One POST of a frame without its port byte. Returns whether it was started.
    bool post(const QByteArray &frame, const QDateTime &utc, const QString &url, const QString &noradId);

    int pendingRequests() const { return m_pending; }
    // The lines of frames not posted, counted across forwarders.
    static RepeatedDiagnostic &notPostedNote();
    // The lines of requests ended by a bound or their deadline, counted across forwarders.
    static RepeatedDiagnostic &endedNote();
    int requestDeadlineMs = DefaultRequestDeadlineMs;
    int maxPending = DefaultMaxPending;

    QString stationCallsign;
    QString latitude;
    QString longitude;
    QMap<QString, QString> satellites; // AX.25 source callsign -> NORAD id
    QString mainUrl;
    QString reserveUrl;

signals:
    // A post finished, whatever its outcome (for tests and diagnostics).
    void requestFinished();

private slots:
    void handleEndOfRequest(quint64 id, const HttpReply &reply);

private:
    // A certificate that is not trusted fails the request.
    void handleError(const HttpReply &reply);

    BoundedHttp *m_http = nullptr;
    QMap<quint64, QString> m_urls; // of the open requests, as configured
    int m_pending = 0;
    // Lines that every frame would repeat while a URL or its server is wrong.
    RepeatedDiagnostic *m_invalidUrlNote;
    RepeatedDiagnostic *m_postErrorNote;
    RepeatedDiagnostic *m_sslErrorNote;
};

} // namespace zgw
