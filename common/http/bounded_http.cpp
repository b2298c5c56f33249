#include "bounded_http.h"

#include <QPointer>
#include <QSocketNotifier>

#include <curl/curl.h>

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
    HttpReply reply;
    qint64 headerBytes = 0;
    bool headersDone = false; // of the present response
    // Set by a callback that ended the transfer for a bound.
    HttpReply::End endedBy = HttpReply::End::Completed;
    QTimer *noData = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

// The notifiers of one socket libcurl waits on, and the transfer it belongs to.
struct BoundedHttp::Socket
{
    CURL *easy = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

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
    if (bytes > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // A new response (after a redirect or an interim one): only the last one's body is kept.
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

// libcurl counts a redirect's body that it reads past without handing it over: bounded here.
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
}

BoundedHttp::~BoundedHttp()
{
    // Removing a transfer that has not ended closes its connection.
    for (Transfer *t : qAsConst(m_transfers)) {
        curl_multi_remove_handle(m_multi, t->easy);
        curl_easy_cleanup(t->easy);
        curl_slist_free_all(t->headers);
        delete t;
    }
    m_transfers.clear();
    curl_multi_cleanup(m_multi);
    qDeleteAll(m_sockets);
}

quint64 BoundedHttp::start(const HttpRequest &request, QString *error)
{
    auto *t = new Transfer;
    t->easy = curl_easy_init();
    t->id = ++m_lastId;
    t->reply.url = request.url;
    t->reply.noDataMs = request.noDataMs;
    t->reply.deadlineMs = request.deadlineMs;
    CURL *e = t->easy;
    const bool https = request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // No proxy from the environment: requests go where their URL says.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &takeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &takeHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &watchProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.deadlineMs));
    // An ended transfer's connection is closed, not kept for the next request.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    for (const QByteArray &h : request.headers)
        t->headers = curl_slist_append(t->headers, h.constData());
    if (request.post) {
        // A small form: sent with the request, without waiting for a "100 Continue".
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    CURLcode set = curl_easy_setopt(e, CURLOPT_URL, request.url.toEncoded().constData());
    CURLMcode added = set == CURLE_OK ? curl_multi_add_handle(m_multi, e) : CURLM_OK;
    if (set != CURLE_OK || added != CURLM_OK) {
        if (error)
            *error =
                QString::fromUtf8(set != CURLE_OK ? curl_easy_strerror(set) : curl_multi_strerror(added));
        curl_easy_cleanup(e);
        curl_slist_free_all(t->headers);
        delete t;
        return 0;
    }
    m_transfers.insert(e, t);
    if (request.noDataMs > 0) {
        t->noData = new QTimer(this);
        t->noData->setSingleShot(true);
        connect(t->noData, &QTimer::timeout, this, [this, e] {
            if (Transfer *ended = m_transfers.value(e))
                endNoData(ended);
        });
        t->noData->start(request.noDataMs);
    }
    return t->id;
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
    if (flags & CURL_CSELECT_IN) {
        // Bytes (or the peer's close) arrived on a transfer's connection.
        const Socket *s = m_sockets.value(fd);
        const Transfer *t = s ? m_transfers.value(s->easy) : nullptr;
        if (t && t->noData)
            t->noData->start();
    }
    int running = 0;
    curl_multi_socket_action(m_multi, fd, flags, &running);
    finishDone();
}

void BoundedHttp::endNoData(Transfer *t)
{
    t->endedBy = HttpReply::End::NoData;
    const quint64 id = t->id;
    const HttpReply reply = take(t, CURLE_OK);
    emit finished(id, reply);
}

void BoundedHttp::finishDone()
{
    QList<QPair<quint64, HttpReply>> done;
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        Transfer *t = m_transfers.value(msg->easy_handle);
        if (!t)
            continue;
        const CURLcode code = msg->data.result;
        const quint64 id = t->id;
        done.append({id, take(t, int(code))});
    }
    // A receiver may start new requests, or delete this object.
    QPointer<BoundedHttp> alive(this);
    for (const auto &d : qAsConst(done)) {
        if (!alive)
            return;
        emit finished(d.first, d.second);
    }
}

HttpReply BoundedHttp::take(Transfer *t, int code)
{
    HttpReply reply = t->reply;
    const char *url = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        reply.url = QUrl::fromEncoded(url);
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
    // Closes the connection at once: one that has not ended, and, kept for no other, one that has.
    curl_multi_remove_handle(m_multi, t->easy);
    curl_easy_cleanup(t->easy);
    curl_slist_free_all(t->headers);
    if (t->noData) {
        // May be its own timeout that ended the transfer.
        t->noData->stop();
        t->noData->deleteLater();
    }
    delete t;
    return reply;
}
