#include "sync/SyncPeerConnection.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QDebug>
#include <QMap>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace {
const QString ActionKey = QStringLiteral("action");
constexpr int StopPollMs = 50;
}

SyncPeerConnection::SyncPeerConnection(const QString& peerAddress, int peerPort, int timeout,
                                       const std::atomic<bool>* stopFlag)
    : address(peerAddress), port(peerPort), timeoutMs(timeout), stop(stopFlag)
{
    // Peers are on the local network; a proxy from the environment has no business here.
    for (QNetworkAccessManager& manager : network)
        manager.setProxy(QNetworkProxy::NoProxy);
}

QUrl SyncPeerConnection::url(const QUrlQuery& query) const
{
    QUrl target;
    target.setScheme(QStringLiteral("http"));
    target.setHost(address);
    target.setPort(port);
    target.setPath(QStringLiteral("/sync"));
    target.setQuery(query);
    return target;
}

SyncPeerConnection::Reply SyncPeerConnection::projects()
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("projects"));
    return get(query, MaxListReplyBytes);
}

SyncPeerConnection::Reply SyncPeerConnection::files(const QString& project)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("files"));
    query.addQueryItem(QStringLiteral("project"), project);
    return get(query, MaxListReplyBytes);
}

QUrlQuery SyncPeerConnection::chunkQuery(const QString& hash, qint64 from, qint64 to)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("file"));
    query.addQueryItem(QStringLiteral("hash"), hash);
    query.addQueryItem(QStringLiteral("from"), QString::number(from));
    query.addQueryItem(QStringLiteral("to"), QString::number(to));
    return query;
}

SyncPeerConnection::Reply SyncPeerConnection::chunk(const QString& hash, qint64 from, qint64 to)
{
    return get(chunkQuery(hash, from, to), MaxChunkReplyBytes);
}

QNetworkReply* SyncPeerConnection::send(const QUrlQuery& query, qint64 maxBytes)
{
    const QUrl target = url(query);
    if (!target.isValid() || (stop && *stop))
        return nullptr;
    QNetworkRequest request(target);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network[nextManager].get(request);
    nextManager = (nextManager + 1) % Managers;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes)
                             reply->abort();
                     });
    return reply;
}

SyncPeerConnection::Reply SyncPeerConnection::read(QNetworkReply* reply)
{
    Reply result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        result.answered = true;
        result.object = QJsonDocument::fromJson(reply->readAll()).object();
    }
    return result;
}

SyncPeerConnection::Reply SyncPeerConnection::get(const QUrlQuery& query, qint64 maxBytes)
{
    QNetworkReply* reply = send(query, maxBytes);
    if (!reply)
        return Reply();
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(StopPollMs);
    QObject::connect(&poll, &QTimer::timeout, reply, [this, reply]() {
        if (stop && *stop)
            reply->abort();
    });
    poll.start();
    if (!reply->isFinished())
        loop.exec();
    poll.stop();
    const Reply result = read(reply);
    delete reply;
    return result;
}

namespace {
// One range as it came: the answer's bytes, decoded on a pool thread.
struct DecodedRange
{
    qint64 start = 0;
    QByteArray bytes;
    bool ok = false;
};

// The end of the JSON value that starts at `i` (after blanks), or -1 when it is
// malformed. Strings are skipped with their escapes, objects and arrays by depth.
qsizetype skipValue(const QByteArray& text, qsizetype i)
{
    const qsizetype n = text.size();
    int depth = 0;
    while (i < n) {
        const char c = text.at(i);
        if (c == '"') {
            // Long strings (the Base64) have no escapes: find the quote at once.
            const char* from = text.constData() + i + 1;
            const auto* quote = static_cast<const char*>(std::memchr(from, '"', n - i - 1));
            if (quote && !std::memchr(from, '\\', quote - from)) {
                i = quote - text.constData();
            } else {
                for (++i; i < n && text.at(i) != '"'; ++i) {
                    if (text.at(i) == '\\')
                        ++i;
                }
            }
            if (i >= n)
                return -1;
            ++i;
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return i;
            --depth;
            ++i;
        } else if (depth == 0 && c == ',') {
            return i;
        } else {
            ++i;
        }
        if (depth == 0 && i < n && (text.at(i) == ',' || text.at(i) == '}'))
            return i;
    }
    return -1;
}

// "result" and the text of "content" of a flat answer object, read without building a
// document: a 32 KiB range comes as 44 KB of Base64, and a document would copy it
// twice more. False when the answer is not of that plain form.
bool readRangeAnswer(const QByteArray& text, bool& result, QByteArray& content)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto blanks = [&]() {
        while (i < n && (text.at(i) == ' ' || text.at(i) == '\n' || text.at(i) == '\r'
                         || text.at(i) == '\t'))
            ++i;
    };
    blanks();
    if (i >= n || text.at(i) != '{')
        return false;
    ++i;
    bool hasContent = false;
    result = false;
    for (;;) {
        blanks();
        if (i < n && text.at(i) == '}')
            break;
        if (i >= n || text.at(i) != '"')
            return false;
        const qsizetype keyStart = ++i;
        while (i < n && text.at(i) != '"' && text.at(i) != '\\')
            ++i;
        if (i >= n || text.at(i) != '"')
            return false; // an escaped key is no key of ours
        const QByteArrayView key(text.constData() + keyStart, i - keyStart);
        ++i;
        blanks();
        if (i >= n || text.at(i) != ':')
            return false;
        ++i;
        blanks();
        const qsizetype valueStart = i;
        const qsizetype valueEnd = skipValue(text, i);
        if (valueEnd < 0)
            return false;
        QByteArrayView value(text.constData() + valueStart, valueEnd - valueStart);
        value = value.trimmed();
        if (key == "result") {
            result = value == "true";
        } else if (key == "content") {
            // Base64 needs no escapes; anything else takes the slow path.
            if (value.size() < 2 || value.front() != '"' || value.back() != '"'
                || value.contains('\\'))
                return false;
            content = value.sliced(1, value.size() - 2).toByteArray();
            hasContent = true;
        }
        i = valueEnd;
        if (text.at(i) == ',')
            ++i;
    }
    return hasContent || !result;
}

// Strict standard Base64 (length a multiple of 4, padding only at the end) by table;
// false leaves the text to the lenient decoder.
bool decodeBase64(QByteArrayView text, QByteArray& out)
{
    static const std::array<qint8, 256> table = [] {
        std::array<qint8, 256> t;
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[std::size_t(quint8(alphabet[i]))] = qint8(i);
        return t;
    }();
    const qsizetype n = text.size();
    if (n % 4 != 0)
        return false;
    qsizetype padding = 0;
    if (n > 0 && text.at(n - 1) == '=')
        padding = n > 1 && text.at(n - 2) == '=' ? 2 : 1;
    out.resize(n / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const quint8*>(text.data());
    auto* to = reinterpret_cast<quint8*>(out.data());
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        const int a = table[in[i]];
        const int b = table[in[i + 1]];
        const int c = last && padding == 2 ? 0 : table[in[i + 2]];
        const int d = last && padding >= 1 ? 0 : table[in[i + 3]];
        if ((a | b | c | d) < 0)
            return false;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        const qsizetype take = last ? 3 - padding : 3;
        const quint8 bytes[3] = {quint8(v >> 16), quint8(v >> 8), quint8(v)};
        for (qsizetype k = 0; k < take; ++k)
            to[written++] = bytes[k];
    }
    return written == out.size();
}

DecodedRange decodeRange(const QByteArray& body, qint64 start, qint64 until)
{
    DecodedRange range;
    range.start = start;
    bool result = false;
    QByteArray content;
    if (readRangeAnswer(body, result, content)) {
        if (result && !decodeBase64(content, range.bytes))
            range.bytes = QByteArray::fromBase64(content);
    } else {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QJsonValue text = object.value(QStringLiteral("content"));
        result = object.value(QStringLiteral("result")).toBool(false) && text.isString();
        if (result)
            range.bytes = QByteArray::fromBase64(text.toString().toLatin1());
    }
    range.ok = result && range.bytes.size() == until - start;
    if (!range.ok)
        qDebug() << "ERROR getting" << start << until << "got" << range.bytes.size();
    return range;
}

// What the pool threads hand back to the fetching thread.
struct DecodeQueue
{
    QMutex lock;
    QWaitCondition idle;
    QList<DecodedRange> done;
    int running = 0;
};
}

SyncPeerConnection::RangesOutcome SyncPeerConnection::fetchRanges(
    const QString& hash, qint64 size, qint64 rangeSize, int window,
    const std::function<bool(const QByteArray&)>& take)
{
    if (size <= 0)
        return RangesDone;
    rangeSize = std::max<qint64>(1, rangeSize);
    window = std::max(1, window);
    qint64 nextAsk = 0;
    qint64 nextTake = 0;
    // Ranges decoded before an earlier one; the gap between asking and taking stays
    // within `window` ranges, so these are few.
    QMap<qint64, QByteArray> early;
    QList<QNetworkReply*> inFlight;
    // Replies are deleted outside their own signal.
    QList<QNetworkReply*> spent;
    QNetworkReply* current = nullptr;
    RangesOutcome outcome = RangesDone;
    bool ended = false;
    const auto decodes = std::make_shared<DecodeQueue>();
    QEventLoop loop;

    const auto end = [&](RangesOutcome why) {
        if (ended)
            return;
        ended = true;
        outcome = why;
        const QList<QNetworkReply*> open = std::exchange(inFlight, {});
        for (QNetworkReply* reply : open) {
            QObject::disconnect(reply, nullptr, &loop, nullptr);
            reply->abort();
            spent.append(reply);
        }
        loop.quit();
    };
    std::function<void()> ask;
    // Decoded ranges, in file order, to `take`.
    const auto drain = [&]() {
        QList<DecodedRange> ready;
        {
            QMutexLocker lock(&decodes->lock);
            ready.swap(decodes->done);
        }
        for (DecodedRange& range : ready) {
            if (ended)
                return;
            if (!range.ok)
                return end(RangesFailed);
            early.insert(range.start, std::move(range.bytes));
        }
        for (auto next = early.find(nextTake); next != early.end(); next = early.find(nextTake)) {
            const QByteArray piece = std::move(next.value());
            early.erase(next);
            if (!take(piece))
                return end(RangesRefused);
            nextTake += piece.size();
        }
        if (nextTake >= size)
            return end(RangesDone);
        ask();
    };
    // Lives in this thread; a pool thread posts the drain to it.
    QObject notifier;
    const auto arrived = [&](QNetworkReply* reply, qint64 start, qint64 until) {
        inFlight.removeOne(reply);
        spent.append(reply);
        current = reply;
        if (ended)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return end(RangesUnreachable);
        // JSON and Base64 take longer than the hash: they run on the pool.
        const QByteArray body = reply->readAll();
        {
            QMutexLocker lock(&decodes->lock);
            ++decodes->running;
        }
        QObject* target = &notifier;
        QThreadPool::globalInstance()->start([decodes, body, start, until, target, &drain]() {
            DecodedRange range = decodeRange(body, start, until);
            QMutexLocker lock(&decodes->lock);
            decodes->done.append(std::move(range));
            // The target outlives every task: the fetch waits for them before it ends.
            QMetaObject::invokeMethod(target, [&drain]() { drain(); }, Qt::QueuedConnection);
            --decodes->running;
            decodes->idle.wakeAll();
        });
        ask();
    };
    ask = [&]() {
        // Replies of earlier ranges are done with; the one whose signal runs now is not.
        const QList<QNetworkReply*> done = std::exchange(spent, {});
        for (QNetworkReply* reply : done) {
            if (reply == current)
                spent.append(reply);
            else
                delete reply;
        }
        while (!ended && nextAsk - nextTake < window * rangeSize && nextAsk < size) {
            const qint64 start = nextAsk;
            const qint64 until = std::min(start + rangeSize, size);
            QNetworkReply* reply = send(chunkQuery(hash, start, until), MaxChunkReplyBytes);
            if (!reply)
                return end(RangesUnreachable);
            nextAsk = until;
            inFlight.append(reply);
            QObject::connect(reply, &QNetworkReply::finished, &loop,
                             [&arrived, reply, start, until]() { arrived(reply, start, until); });
        }
    };

    QTimer poll;
    poll.setInterval(StopPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (stop && *stop)
            end(RangesUnreachable);
    });
    poll.start();
    ask();
    if (!ended)
        loop.exec();
    poll.stop();
    {
        // Posted drains go with the notifier; no task may post after it.
        QMutexLocker lock(&decodes->lock);
        while (decodes->running > 0)
            decodes->idle.wait(&decodes->lock);
    }
    for (QNetworkReply* reply : std::as_const(inFlight))
        QObject::disconnect(reply, nullptr, &loop, nullptr);
    qDeleteAll(inFlight);
    qDeleteAll(spent);
    return outcome;
}
