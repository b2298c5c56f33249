#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

// One HTTP request as the programs send it.
struct HttpRequest
{
    QUrl url;
    bool post = false;
    QByteArray body;           // sent when post is set
    QList<QByteArray> headers; // "Name: value"
    bool followRedirects = false;
    int deadlineMs = 60000; // for the whole transfer, redirects included
    int noDataMs = 0;       // ends a transfer whose connections bring nothing this long; 0: no such rule
};

// How a request ended, and what it brought.
struct HttpReply
{
    enum class End
    {
        Completed,       // the whole reply is here, whatever its status
        BodyTooLarge,    // a body passed BoundedHttp::MaxBodyBytes
        HeadersTooLarge, // status lines and headers passed BoundedHttp::MaxHeaderBytes
        NoData,          // nothing arrived for noDataMs
        Deadline,        // deadlineMs passed
        Failed,          // anything else: connection, TLS, redirect limit, protocol
    };
    End end = End::Failed;
    int status = 0;    // of the last response
    QByteArray reason; // its reason phrase, as sent
    QByteArray body;   // of the last response, at most MaxBodyBytes, whole only when Completed
    QUrl url;          // the last one asked, after redirects
    QString error;     // libcurl's text when Failed
    bool certificateError = false;
    int noDataMs = 0;
    int deadlineMs = 0;

    // What happened, for a line: empty when Completed.
    QString why() const;
};
Q_DECLARE_METATYPE(HttpReply)

// HTTP through libcurl, driven from this thread's event loop. Every reply is bounded where libcurl
// reads it: its body (at MaxBodyBytes, also the body of a redirect that libcurl reads past), its
// status lines and headers (MaxHeaderBytes for all responses of a request, redirects and trailers
// included), redirects (MaxRedirects, to http or https only, never from https to http), and time
// (a deadline per request, and optionally a time without data). A transfer that passes a bound
// ends at once, and its connection is closed: no connection is kept for another request. Nothing
// runs on another thread, so destroying this object ends every transfer at once.
class BoundedHttp : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxBodyBytes = 64 * 1024;
    static constexpr qint64 MaxHeaderBytes = 16 * 1024;
    static constexpr long MaxRedirects = 5;

    explicit BoundedHttp(QObject *parent = nullptr);
    ~BoundedHttp() override;

    // Starts a request; returns its id (never 0), or 0 with libcurl's reason in *error.
    quint64 start(const HttpRequest &request, QString *error = nullptr);
    int openTransfers() const { return m_transfers.size(); }

    // What libcurl's callbacks count for one request.
    struct Transfer;

signals:
    // From the event loop, once per started request.
    void finished(quint64 id, const HttpReply &reply);

private:
    struct Socket;

    static int onSocket(void *easy, int fd, int what, void *self, void *socket);
    static int onTimer(void *multi, long ms, void *self);
    void act(int fd, int flags);
    void endNoData(Transfer *t);
    void finishDone();
    HttpReply take(Transfer *t, int code);

    void *m_multi = nullptr;
    QTimer m_timer;
    QHash<void *, Transfer *> m_transfers; // by easy handle
    QHash<int, Socket *> m_sockets;        // by descriptor
    quint64 m_lastId = 0;
};
