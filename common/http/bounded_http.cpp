#include "bounded_http.h"

#include "host_lookup_waiter.h"

#include <QPointer>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h> // tcpi_bytes_received, which glibc's tcp_info lacks
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

namespace {

void initOnce()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        qRegisterMetaType<HttpReply>();
        return true;
    }();
    Q_UNUSED(done)
}

QString duration(int ms)
{
    return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

// Where a URL leads, as libcurl itself parses it.
struct Place
{
    QByteArray scheme;
    QByteArray host; // in punycode; an IPv6 address in brackets
    long port = 0;
};

bool isHttp(const QByteArray &scheme)
{
    return scheme == "http" || scheme == "https";
}

bool placeOf(const QByteArray &url, Place *place)
{
    CURLU *u = curl_url();
    // The flags libcurl itself parses a URL with.
    bool ok = curl_url_set(u, CURLUPART_URL, url.constData(),
                           CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    const auto part = [u, &ok](CURLUPart which, unsigned flags) {
        char *text = nullptr;
        if (curl_url_get(u, which, &text, flags) != CURLUE_OK)
            ok = false;
        const QByteArray value(text);
        curl_free(text);
        return value;
    };
    if (ok)
        place->scheme = part(CURLUPART_SCHEME, 0).toLower();
    // A file URL has neither host nor port.
    if (ok && isHttp(place->scheme)) {
        place->host = part(CURLUPART_HOST, CURLU_PUNYCODE);
        place->port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT).toLong();
    }
    curl_url_cleanup(u);
    return ok;
}

bool isAddress(const QByteArray &host)
{
    unsigned char bytes[sizeof(in6_addr)];
    return host.startsWith('[') || ::inet_pton(AF_INET, host.constData(), bytes) == 1;
}

// What this process has read from a TCP socket: what the kernel received on it, less what still
// waits unread. -1 where the kernel does not say.
qint64 bytesRead(int fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return -1;
    int unread = 0;
    if (::ioctl(fd, SIOCINQ, &unread) != 0)
        unread = 0;
    return qint64(info.tcpi_bytes_received) - unread;
}

} // namespace

QString HttpReply::why() const
{
    switch (end) {
    case End::Completed:
        return QString();
    case End::BodyTooLarge:
        return QStringLiteral("the reply passed %1 bytes").arg(BoundedHttp::MaxBodyBytes);
    case End::HeadersTooLarge:
        return QStringLiteral("the headers passed %1 bytes").arg(BoundedHttp::MaxHeaderBytes);
    case End::NoData:
        return QStringLiteral("no data for %1").arg(duration(noDataMs));
    case End::Deadline:
        return QStringLiteral("the transfer took longer than %1 ms").arg(deadlineMs);
    case End::UnusedBytes:
        return QStringLiteral("more than %1 bytes read that were neither body nor headers")
            .arg(BoundedHttp::MaxUnusedBytes);
    case End::Failed:
        break;
    }
    return error;
}

struct BoundedHttp::Transfer
{
    quint64 id = 0;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    curl_slist *resolve = nullptr;
    HttpReply reply;
    QByteArray url; // of the present hop
    Place place;    // of the present hop
    bool post = false;
    bool followRedirects = false;
    int redirects = 0;
    bool httpsReached = false;
    quint64 lookup = 0; // the ticket of the name lookup this transfer waits for
    bool added = false; // to the multi handle
    qint64 headerBytes = 0;
    qint64 taken = 0;          // bytes of the present hop that a callback took
    QHash<int, qint64> readOn; // bytes this process read from each socket of the present hop
    bool headersDone = false;  // of the present response
    // Set by a callback that ended the transfer for a bound.
    HttpReply::End endedBy = HttpReply::End::Completed;
    QTimer *noData = nullptr;
    QTimer *deadline = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

// The notifiers of one socket libcurl waits on, and the transfer it belongs to.
struct BoundedHttp::Socket
{
    CURL *easy = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

namespace {

// Bytes that a callback took: the transfer is alive.
void tookBytes(BoundedHttp::Transfer *t, size_t bytes)
{
    t->taken += qint64(bytes);
    if (t->noData)
        t->noData->start();
}

} // namespace

// Runs where libcurl hands over what it read: past the bound the short count ends the transfer.
static size_t takeBody(char *data, size_t size, size_t count, void *transfer)
{
    auto *t = static_cast<BoundedHttp::Transfer *>(transfer);
    const size_t bytes = size * count;
    if (t->reply.body.size() + qint64(bytes) > BoundedHttp::MaxBodyBytes) {
        t->endedBy = HttpReply::End::BodyTooLarge;
        return 0;
    }
    t->reply.body.append(data, int(bytes));
    tookBytes(t, bytes);
    return bytes;
}

// Each status line, header line and trailer line, whole, as libcurl parsed it.
static size_t takeHeader(char *data, size_t size, size_t count, void *transfer)
{
    auto *t = static_cast<BoundedHttp::Transfer *>(transfer);
    const size_t bytes = size * count;
    t->headerBytes += qint64(bytes);
    if (t->headerBytes > BoundedHttp::MaxHeaderBytes) {
        t->endedBy = HttpReply::End::HeadersTooLarge;
        return 0;
    }
    tookBytes(t, bytes);
    if (bytes > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // A new response (an interim one, or after a redirect): only the last one's body is kept.
        QByteArray line(data, int(bytes));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> parts = line.split(' ');
        t->reply.status = parts.value(1).toInt();
        const int reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        t->reply.reason = reasonAt < 0 ? QByteArray() : line.mid(reasonAt + 1);
        t->reply.body.clear();
        t->headersDone = false;
    } else if (bytes <= 2 && (data[0] == '\r' || data[0] == '\n')) {
        // The blank line that ends a response's headers.
        t->headersDone = true;
    }
    return bytes;
}

// A body that libcurl reads without handing it over (one it is told to ignore) is bounded here.
static int watchProgress(void *transfer, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto *t = static_cast<BoundedHttp::Transfer *>(transfer);
    if (received > BoundedHttp::MaxBodyBytes) {
        t->endedBy = HttpReply::End::BodyTooLarge;
        return 1;
    }
    return 0;
}

BoundedHttp::BoundedHttp(QObject *parent) : QObject(parent)
{
    initOnce();
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &BoundedHttp::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &BoundedHttp::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    m_lookups = new HostLookupWaiter(this);
    connect(m_lookups, &HostLookupWaiter::answered, this, &BoundedHttp::takeLookup);
}

BoundedHttp::~BoundedHttp()
{
    // Removing a transfer that has not ended closes its connection; a name lookup it waits for
    // ends on its own.
    const QList<Transfer *> open = m_transfers.values();
    for (Transfer *t : open)
        take(t, CURLE_OK);
    curl_multi_cleanup(m_multi);
    qDeleteAll(m_sockets);
}

quint64 BoundedHttp::start(const HttpRequest &request, QString *error)
{
    const QByteArray url = request.url.toEncoded();
    Place place;
    if (!placeOf(url, &place)) {
        if (error)
            *error = QString::fromUtf8(curl_easy_strerror(CURLE_URL_MALFORMAT));
        return 0;
    }
    auto *t = new Transfer;
    t->easy = curl_easy_init();
    t->id = ++m_lastId;
    t->url = url;
    t->place = place;
    t->post = request.post;
    t->followRedirects = request.followRedirects;
    t->httpsReached = place.scheme == "https";
    t->reply.url = request.url;
    t->reply.noDataMs = request.noDataMs;
    t->reply.deadlineMs = request.deadlineMs;
    CURL *e = t->easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Should libcurl ever look a name up itself, the end of the transfer does not wait for it.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    // No proxy from the environment: requests go where their URL says.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, each hop checked and its name looked up before it is asked.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &takeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &takeHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &watchProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // An ended transfer's connection is closed, not kept for the next request.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    if (!request.caFile.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, request.caFile.toLocal8Bit().constData());
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    for (const QByteArray &h : request.headers)
        t->headers = curl_slist_append(t->headers, h.constData());
    if (request.post) {
        // A small form: sent with the request, without waiting for a "100 Continue".
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    const CURLcode set = curl_easy_setopt(e, CURLOPT_URL, url.constData());
    if (set != CURLE_OK) {
        if (error)
            *error = QString::fromUtf8(curl_easy_strerror(set));
        curl_easy_cleanup(e);
        curl_slist_free_all(t->headers);
        delete t;
        return 0;
    }
    m_transfers.insert(e, t);
    // Both run from the start: a name lookup that never ends is ended by them too.
    t->deadline = new QTimer(this);
    t->deadline->setSingleShot(true);
    t->deadline->setTimerType(Qt::PreciseTimer);
    connect(t->deadline, &QTimer::timeout, this, [this, e, t] {
        if (m_transfers.value(e) == t)
            end(t, CURLE_OPERATION_TIMEDOUT);
        emitEnded();
    });
    t->deadline->start(request.deadlineMs);
    if (request.noDataMs > 0) {
        t->noData = new QTimer(this);
        t->noData->setSingleShot(true);
        connect(t->noData, &QTimer::timeout, this, [this, e, t] {
            if (m_transfers.value(e) == t) {
                t->endedBy = HttpReply::End::NoData;
                end(t, CURLE_OK);
            }
            emitEnded();
        });
        t->noData->start(request.noDataMs);
    }
    beginHop(t);
    // What ended already is said from the event loop, after the caller has the id.
    if (!m_ended.isEmpty() && !m_emitQueued) {
        m_emitQueued = true;
        QMetaObject::invokeMethod(this, &BoundedHttp::emitEnded, Qt::QueuedConnection);
    }
    return t->id;
}

// Asks for the present hop's URL, once its host's addresses are known.
void BoundedHttp::beginHop(Transfer *t)
{
    if (!isHttp(t->place.scheme) || t->place.host.isEmpty() || isAddress(t->place.host)) {
        // Nothing to look up; libcurl refuses what is not http or https.
        connectHop(t, QByteArray());
        return;
    }
    HostLookups::Result known;
    const quint64 ticket = m_lookups->start(t->place.host, &known);
    if (ticket != 0) {
        t->lookup = ticket;
        return;
    }
    if (!known.found) {
        end(t, CURLE_COULDNT_RESOLVE_HOST, known.error);
        return;
    }
    connectHop(t, known.addresses);
}

void BoundedHttp::connectHop(Transfer *t, const QByteArray &addresses)
{
    curl_slist_free_all(t->resolve);
    t->resolve = nullptr;
    if (!addresses.isEmpty()) {
        // libcurl connects to these and still checks the certificate against the name.
        QByteArray host = t->place.host;
        const QByteArray port = ':' + QByteArray::number(qlonglong(t->place.port)) + ':';
        t->resolve = curl_slist_append(t->resolve, (host + port + addresses).constData());
        if (host.endsWith('.')) {
            host.chop(1);
            t->resolve = curl_slist_append(t->resolve, (host + port + addresses).constData());
        }
    }
    curl_easy_setopt(t->easy, CURLOPT_RESOLVE, t->resolve);
    const CURLcode set = curl_easy_setopt(t->easy, CURLOPT_URL, t->url.constData());
    if (set != CURLE_OK) {
        end(t, set);
        return;
    }
    const CURLMcode added = curl_multi_add_handle(m_multi, t->easy);
    if (added != CURLM_OK) {
        end(t, CURLE_FAILED_INIT, QString::fromUtf8(curl_multi_strerror(added)));
        return;
    }
    t->added = true;
}

void BoundedHttp::takeLookup(quint64 ticket, const HostLookups::Result &result)
{
    for (Transfer *t : qAsConst(m_transfers)) {
        if (t->lookup != ticket)
            continue;
        t->lookup = 0;
        if (result.found)
            connectHop(t, result.addresses);
        else
            end(t, CURLE_COULDNT_RESOLVE_HOST, result.error);
        break;
    }
    emitEnded();
}

int BoundedHttp::onSocket(void *easy, int fd, int what, void *self, void *socket)
{
    auto *http = static_cast<BoundedHttp *>(self);
    auto *s = static_cast<Socket *>(socket);
    if (what == CURL_POLL_REMOVE) {
        if (s) {
            // May run inside one of these notifiers' own signals.
            for (QSocketNotifier *n : {s->read, s->write}) {
                if (n) {
                    n->setEnabled(false);
                    n->deleteLater();
                }
            }
            delete s;
        }
        http->m_sockets.remove(fd);
        curl_multi_assign(http->m_multi, fd, nullptr);
        return 0;
    }
    if (!s) {
        s = new Socket;
        http->m_sockets.insert(fd, s);
        curl_multi_assign(http->m_multi, fd, s);
    }
    s->easy = easy;
    const auto want = [http, fd](QSocketNotifier *&n, QSocketNotifier::Type type, bool on, int flag) {
        if (!n && on) {
            n = new QSocketNotifier(fd, type, http);
            connect(n, &QSocketNotifier::activated, http, [http, fd, flag] { http->act(fd, flag); });
        }
        if (n)
            n->setEnabled(on);
    };
    want(s->read, QSocketNotifier::Read, what & CURL_POLL_IN, CURL_CSELECT_IN);
    want(s->write, QSocketNotifier::Write, what & CURL_POLL_OUT, CURL_CSELECT_OUT);
    return 0;
}

int BoundedHttp::onTimer(void *, long ms, void *self)
{
    auto *http = static_cast<BoundedHttp *>(self);
    if (ms < 0)
        http->m_timer.stop();
    else
        http->m_timer.start(int(qMin(ms, long(INT_MAX))));
    return 0;
}

void BoundedHttp::act(int fd, int flags)
{
    int running = 0;
    curl_multi_socket_action(m_multi, fd, flags, &running);
    checkUnused(fd);
    finishDone();
    emitEnded();
}

// What a transfer's sockets brought beyond what its callbacks took (chunk extensions, which libcurl
// drops, framing, TLS) is bounded: libcurl counts none of it, and reads it as fast as it comes.
void BoundedHttp::checkUnused(int fd)
{
    const Socket *acted = m_sockets.value(fd);
    if (fd != CURL_SOCKET_TIMEOUT && !acted)
        return;
    QList<Transfer *> looked;
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
        if (acted && it.value()->easy != acted->easy)
            continue;
        Transfer *t = m_transfers.value(it.value()->easy);
        const qint64 read = t ? bytesRead(it.key()) : -1;
        if (read < 0)
            continue;
        t->readOn.insert(it.key(), read);
        if (!looked.contains(t))
            looked << t;
    }
    for (Transfer *t : qAsConst(looked)) {
        qint64 read = 0;
        for (qint64 bytes : qAsConst(t->readOn))
            read += bytes;
        if (read - t->taken > MaxUnusedBytes) {
            t->endedBy = HttpReply::End::UnusedBytes;
            end(t, CURLE_OK);
        }
    }
}

void BoundedHttp::finishDone()
{
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        Transfer *t = m_transfers.value(msg->easy_handle);
        if (!t)
            continue;
        const CURLcode code = msg->data.result;
        if (code == CURLE_OK && t->endedBy == HttpReply::End::Completed && t->followRedirects &&
            followRedirect(t))
            continue;
        end(t, int(code));
    }
}

// The next hop of a redirect, checked before it is asked; false when the reply is the last one.
bool BoundedHttp::followRedirect(Transfer *t)
{
    const char *location = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
        return false;
    const QByteArray next(location);
    Place place;
    QString refused;
    if (t->redirects >= MaxRedirects)
        refused = QStringLiteral("Maximum (%1) redirects followed").arg(MaxRedirects);
    else if (!placeOf(next, &place))
        refused = QStringLiteral("a redirect to a malformed URL refused");
    else if (!isHttp(place.scheme))
        refused = QStringLiteral("a redirect to %1 refused: only http and https are followed")
                      .arg(QString::fromLatin1(place.scheme.left(16).toPercentEncoding()));
    else if (t->httpsReached && place.scheme == "http")
        refused = QStringLiteral("a redirect from https to http refused");
    if (!refused.isEmpty()) {
        end(t, CURLE_TOO_MANY_REDIRECTS, refused);
        return true;
    }
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // As browsers do: a post answered by 301, 302 or 303 goes on as a get.
    if (t->post && (status == 301 || status == 302 || status == 303)) {
        t->post = false;
        curl_easy_setopt(t->easy, CURLOPT_HTTPGET, 1L);
    }
    // Closes this hop's connection, kept for no other.
    curl_multi_remove_handle(m_multi, t->easy);
    t->added = false;
    ++t->redirects;
    t->httpsReached = t->httpsReached || place.scheme == "https";
    t->url = next;
    t->place = place;
    t->taken = 0;
    t->readOn.clear();
    t->headersDone = false;
    beginHop(t);
    return true;
}

// Ends a transfer: its reply waits in m_ended to be said by emitEnded().
void BoundedHttp::end(Transfer *t, int code, const QString &failure)
{
    const quint64 id = t->id;
    HttpReply reply = take(t, code);
    if (!failure.isEmpty() && reply.end == HttpReply::End::Failed)
        reply.error = failure;
    m_ended.append({id, reply});
}

void BoundedHttp::emitEnded()
{
    m_emitQueued = false;
    // A receiver may start new requests, or delete this object.
    QPointer<BoundedHttp> alive(this);
    while (alive && !m_ended.isEmpty()) {
        const QPair<quint64, HttpReply> d = m_ended.takeFirst();
        emit finished(d.first, d.second);
    }
}

HttpReply BoundedHttp::take(Transfer *t, int code)
{
    HttpReply reply = t->reply;
    reply.url = QUrl::fromEncoded(t->url);
    if (t->endedBy != HttpReply::End::Completed) {
        reply.end = t->endedBy;
    } else if (code == CURLE_OK) {
        reply.end = HttpReply::End::Completed;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        reply.end = HttpReply::End::Deadline;
    } else if (code == CURLE_OUT_OF_MEMORY && !t->headersDone) {
        // libcurl holds a header line whole before it hands it over, up to 100 KiB: a line without
        // end passes that, far past MaxHeaderBytes, before any callback could count it.
        reply.end = HttpReply::End::HeadersTooLarge;
    } else {
        reply.end = HttpReply::End::Failed;
        reply.error = QString::fromUtf8(t->error[0] ? t->error : curl_easy_strerror(CURLcode(code)));
        reply.certificateError = code == CURLE_PEER_FAILED_VERIFICATION;
    }
    m_transfers.remove(t->easy);
    if (t->lookup != 0)
        m_lookups->cancel(t->lookup);
    // Closes the connection at once: one that has not ended, and, kept for no other, one that has.
    if (t->added)
        curl_multi_remove_handle(m_multi, t->easy);
    curl_easy_cleanup(t->easy);
    curl_slist_free_all(t->headers);
    curl_slist_free_all(t->resolve);
    for (QTimer *timer : {t->noData, t->deadline}) {
        if (timer) {
            // May be its own timeout that ended the transfer.
            timer->stop();
            timer->deleteLater();
        }
    }
    delete t;
    return reply;
}
