#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslError>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class RepeatedDiagnostic;

namespace zgw {

class TelbusConfigData;

// Posts received frames of known satellites to SiDS telemetry servers (one form-encoded POST per
// frame and URL). Off unless the station's callsign, latitude and longitude are all set. Posts are
// asynchronous, each ends by its deadline, and they are capped in number, so a server that does not
// answer cannot make requests pile up: a frame over the cap is not posted, and said through one
// repeated-line note that every forwarder shares, since a new one comes with every rebuilt
// connector. A reply's content is not examined, so it is not kept either: it is read into a buffer
// of ReadBufferBytes, a request whose reply passes MaxReplyBytes is ended, as is one still open at
// its deadline, and counted as a failed post.
// GUI thread only.
class SidsForwarder : public QObject
{
    Q_OBJECT
public:
    // From the post to the end of the reply, however the server paces it.
    static constexpr int DefaultRequestDeadlineMs = 15000;
    static constexpr int DefaultMaxPending = 16;
    static constexpr qint64 MaxReplyBytes = 64 * 1024;
    // Qt's network thread hands a bounded buffer what it read piece by piece, and waits for a read
    // at the first piece that does not fit the room left. Nothing reads the reply, so with twice the
    // bound it can only wait once more than MaxReplyBytes is here to be refused.
    static constexpr qint64 ReadBufferBytes = 2 * (MaxReplyBytes + 1);
    // How often an open request's reply and deadline are looked at, besides at each readyRead.
    static constexpr int ReplyLookMs = 50;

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
    void handleEndOfRequest(QNetworkReply *reply);
    void handleError(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    // Ends the request when its reply grows past MaxReplyBytes or its deadline passes.
    void bound(QNetworkReply *reply, const QString &url);

    QNetworkAccessManager *m_manager = nullptr;
    int m_pending = 0;
    // Lines that every frame would repeat while a URL or its server is wrong.
    RepeatedDiagnostic *m_invalidUrlNote;
    RepeatedDiagnostic *m_postErrorNote;
    RepeatedDiagnostic *m_sslErrorNote;
    // Requests ended by their reply's size or their deadline.
    RepeatedDiagnostic *m_endedNote;
};

} // namespace zgw
