#pragma once

#include "host_lookups.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

class HostLookupWaiter;

// One HTTP request as the programs send it.
struct HttpRequest
{
    QUrl url;
    bool post = false;
    QByteArray body;           // sent when post is set
    QList<QByteArray> headers; // "Name: value"
    bool followRedirects = false;
    int deadlineMs = 60000; // for the whole transfer: its name lookups and redirects included
    int noDataMs = 0;       // ends a transfer whose callbacks take nothing this long; 0: no such rule
    QString caFile;         // certificates trusted in place of the system's; empty: the system's
};

// How a request ended, and what it brought.
struct HttpReply
{
    enum class End
    {
        Completed,       // the whole reply is here, whatever its status
        BodyTooLarge,    // a body passed BoundedHttp::MaxBodyBytes
        HeadersTooLarge, // status lines and headers passed BoundedHttp::MaxHeaderBytes
        NoData,          // nothing reached a callback for noDataMs
        Deadline,        // deadlineMs passed
        UnusedBytes,     // what was read beyond body and headers passed BoundedHttp::MaxUnusedBytes
        Failed,          // anything else: name lookup, connection, TLS, a redirect refused, protocol
    };
    End end = End::Failed;
    int status = 0;    // of the last response
    QByteArray reason; // its reason phrase, as sent
    QByteArray body;   // of the last response, at most MaxBodyBytes, whole only when Completed
    QUrl url;          // the last one asked, after redirects
    QString error;     // the reason when Failed
    bool certificateError = false;
    int noDataMs = 0;
    int deadlineMs = 0;

    // What happened, for a line: empty when Completed.
    QString why() const;
};
Q_DECLARE_METATYPE(HttpReply)

// HTTP through libcurl, driven from this thread's event loop. Every reply is bounded where libcurl
// reads it: its body (at MaxBodyBytes, a redirect's body included), its status lines and headers
// (MaxHeaderBytes for all responses of a request, redirects and trailers included), what the
// transfer's sockets bring that reaches neither (MaxUnusedBytes: chunk extensions, framing, TLS),
// redirects (followed here, hop by hop: MaxRedirects, to http or https only, and once a chain has
// reached https never back to http), and time (a deadline per request, and optionally a time in
// which no callback took a byte). A transfer that passes a bound ends at once, and its connection
// is closed: no connection is kept for another request. Host names, also a redirect's, are looked
// up by HostLookups on threads that no end of a transfer waits for and handed to libcurl, which
// then connects to the addresses and checks a certificate against the name. Everything else runs
// on this thread, so destroying this object ends every transfer at once.
class BoundedHttp : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxBodyBytes = 64 * 1024;
    static constexpr qint64 MaxHeaderBytes = 16 * 1024;
    // Room for chunk framing (at worst 5 bytes for each byte of a body sent in one-byte chunks) and
    // TLS (a handshake's certificates, some 30 bytes a record).
    static constexpr qint64 MaxUnusedBytes = 1024 * 1024;
    static constexpr int MaxRedirects = 5;

    explicit BoundedHttp(QObject *parent = nullptr);
    ~BoundedHttp() override;

    // Starts a request; returns its id (never 0), or 0 with the reason in *error.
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
    void beginHop(Transfer *t);
    void connectHop(Transfer *t, const QByteArray &addresses);
    void takeLookup(quint64 ticket, const HostLookups::Result &result);
    void checkUnused(int fd);
    void finishDone();
    bool followRedirect(Transfer *t);
    void end(Transfer *t, int code, const QString &failure = QString());
    void emitEnded();
    HttpReply take(Transfer *t, int code);

    void *m_multi = nullptr;
    QTimer m_timer;
    HostLookupWaiter *m_lookups = nullptr;
    QHash<void *, Transfer *> m_transfers;    // by easy handle
    QHash<int, Socket *> m_sockets;           // by descriptor
    QList<QPair<quint64, HttpReply>> m_ended; // not yet said
    bool m_emitQueued = false;
    quint64 m_lastId = 0;
};
