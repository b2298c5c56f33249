#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class BoundedHttp;
struct HttpReply;

namespace zgw {

class TelbusConfigData;
struct SidsNotes;

// Posts received frames of known satellites to SiDS telemetry servers (one form-encoded POST per
// frame and URL). Off unless the station's callsign, latitude and longitude are all set. Posts are
// asynchronous, each ends by its deadline, and the open ones are capped for each URL, so a server
// that does not answer cannot make requests pile up, nor keep a frame from the other server: a
// frame over its URL's cap is not posted there. A reply's content is not examined. The requests go
// through BoundedHttp: one whose reply's body or headers pass their bound is ended where the bytes
// are read, as is one whose connection brings more beyond them than their bound (chunk extensions
// without end) and one still open at its deadline (a name lookup included), and every request that
// ends without a whole reply is counted as a failed post. Each kind of line goes through a
// repeated-line note of the SidsNotes it is given, which the connector factory shares among the
// forwarders it builds, since a new one comes with every rebuilt connector (every second while its
// link is down). GUI thread only.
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

    // Open requests, of both URLs or of one.
    int pendingRequests() const { return m_urls.size(); }
    int pendingRequests(const QString &url) const;
    // The notes its lines are counted in; the factory hands the forwarder of every connector it
    // builds the same ones. Until then the forwarder has notes of its own.
    void setNotes(std::shared_ptr<SidsNotes> notes) { m_notes = std::move(notes); }
    int requestDeadlineMs = DefaultRequestDeadlineMs;
    // Open requests for each URL.
    int maxPending = DefaultMaxPending;
    // No time without data by default: the deadline bounds a reply.
    int noDataMs = 0;

    QString stationCallsign;
    QString latitude;
    QString longitude;
    QMap<QString, QString> satellites; // AX.25 source callsign -> NORAD id
    QString mainUrl;
    QString reserveUrl;

signals:
    // A post to `url` finished, whatever its outcome (for tests and diagnostics).
    void requestFinished(const QString &url);

private slots:
    void handleEndOfRequest(quint64 id, const HttpReply &reply);

private:
    // A certificate that is not trusted fails the request.
    void handleError(const HttpReply &reply);

    BoundedHttp *m_http = nullptr;
    std::shared_ptr<SidsNotes> m_notes;
    QMap<quint64, QString> m_urls; // of the open requests, as configured
};

} // namespace zgw
