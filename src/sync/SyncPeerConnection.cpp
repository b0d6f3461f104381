#include "sync/SyncPeerConnection.h"

#include "sync/RangeLink.h"
#include "sync/SyncLog.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QElapsedTimer>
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
#include <vector>

namespace {
const QString ActionKey = QStringLiteral("action");
constexpr int StopPollMs = 50;
constexpr qint64 ReadBufferRoom = qint64(1) << 20;

// The peer answered in a way the network manager cannot read.
bool isGarbled(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError
           || error == QNetworkReply::ProtocolInvalidOperationError;
}
}

SyncPeerConnection::SyncPeerConnection(const QString& peerAddress, int peerPort, int timeout,
                                       const std::atomic<bool>* stopFlag,
                                       RangeBodies* bodyBuffers)
    : address(peerAddress), port(peerPort), timeoutMs(timeout), stop(stopFlag),
      bodies(bodyBuffers)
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

SyncPeerConnection::Reply SyncPeerConnection::projects(const QList<QPair<QString, QString>>& asker)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("projects"));
    for (const QPair<QString, QString>& item : asker) {
        if (!item.second.isEmpty())
            query.addQueryItem(item.first, item.second);
    }
    return get(query, MaxProjectsReplyBytes);
}

SyncPeerConnection::Reply SyncPeerConnection::files(const QString& project,
                                                    const QString& askerId, int pageRecords,
                                                    const QString& after)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("files"));
    query.addQueryItem(QStringLiteral("project"), project);
    if (!askerId.isEmpty())
        query.addQueryItem(QStringLiteral("id"), askerId);
    // The versions a peer keeps beside its copies come too; older peers do not ask.
    query.addQueryItem(QStringLiteral("kept"), QStringLiteral("1"));
    if (pageRecords > 0) {
        query.addQueryItem(QStringLiteral("count"), QString::number(pageRecords));
        if (!after.isEmpty())
            query.addQueryItem(QStringLiteral("after"), after);
    }
    return get(query, MaxListReplyBytes);
}

QUrlQuery SyncPeerConnection::chunkQuery(const QString& hash, qint64 from, qint64 to, bool raw)
{
    QUrlQuery query;
    query.addQueryItem(ActionKey, QStringLiteral("file"));
    query.addQueryItem(QStringLiteral("hash"), hash);
    query.addQueryItem(QStringLiteral("from"), QString::number(from));
    query.addQueryItem(QStringLiteral("to"), QString::number(to));
    // An older peer does not know it and answers in JSON.
    if (raw)
        query.addQueryItem(QStringLiteral("raw"), QStringLiteral("1"));
    return query;
}

SyncPeerConnection::Reply SyncPeerConnection::chunk(const QString& hash, qint64 from, qint64 to)
{
    return get(chunkQuery(hash, from, to, false), MaxChunkReplyBytes);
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
    // The manager's own thread stops reading once its buffer is full, which may be a
    // little short of the size set: the room past the cap lets what waits tell.
    reply->setReadBufferSize(maxBytes + ReadBufferRoom);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes]() {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes]() {
        if (reply->bytesAvailable() > maxBytes)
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
        const QByteArray body = reply->readAll();
        result.bytes = body.size();
        result.object = QJsonDocument::fromJson(body).object();
    }
    return result;
}

QByteArray SyncPeerConnection::plainRequest(const QUrlQuery& query) const
{
    const QUrl target = url(query);
    return "GET " + target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
           + " HTTP/1.1\r\nHost: " + target.authority(QUrl::FullyEncoded).toLatin1() + "\r\n\r\n";
}

SyncPeerConnection::Reply SyncPeerConnection::get(const QUrlQuery& query, qint64 maxBytes)
{
    if (!plainHttpRefused) {
        bool unframed = false;
        const Reply reply = getPlain(query, maxBytes, unframed);
        if (!unframed)
            return reply;
        // A peer that frames its answers otherwise is read by the network manager.
        plainHttpRefused = true;
    }
    return getByManager(query, maxBytes);
}

SyncPeerConnection::Reply SyncPeerConnection::getPlain(const QUrlQuery& query, qint64 maxBytes,
                                                       bool& unframed)
{
    Reply result;
    const QHostAddress host(address);
    if (host.isNull() || !url(query).isValid() || (stop && *stop))
        return result;
    QEventLoop loop;
    bool ended = false;
    const auto end = [&]() {
        if (!ended) {
            ended = true;
            loop.quit();
        }
    };
    RangeLink* link = nullptr;
    const QByteArray request = plainRequest(query);
    RangeLink::Handlers handlers;
    handlers.connected = [&]() { link->ask({{0, 0}}, request); };
    handlers.answered = [&](const QByteArray& body, RangeLink::Range, bool) {
        result.answered = true;
        result.bytes = body.size();
        result.object = QJsonDocument::fromJson(body).object();
        end();
    };
    handlers.drained = []() {};
    // A refusal, or an answer no reader could delimit: not answered, and not asked again
    // until the next step.
    handlers.failed = [&](RangeLink::Fault fault) {
        unframed = fault == RangeLink::Unframed;
        end();
    };
    handlers.lost = [&](const QList<RangeLink::Range>&, bool) { end(); };
    RangeLink connection(std::move(handlers), maxBytes, bodies);
    link = &connection;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(StopPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if ((stop && *stop) || waited.hasExpired(timeoutMs))
            end();
    });
    poll.start();
    connection.open(host, quint16(port));
    if (!ended)
        loop.exec();
    connection.close();
    return result;
}

SyncPeerConnection::Reply SyncPeerConnection::getByManager(const QUrlQuery& query,
                                                           qint64 maxBytes)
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
bool readRangeAnswer(const QByteArray& text, bool& result, QByteArrayView& content)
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
            content = value.sliced(1, value.size() - 2);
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
    // Whole quads first, the padded one apart; a bad character anywhere sets a bit.
    const qsizetype whole = padding > 0 ? n - 4 : n;
    qint32 bad = 0;
    for (qsizetype i = 0; i < whole; i += 4, to += 3) {
        const qint32 a = table[in[i]];
        const qint32 b = table[in[i + 1]];
        const qint32 c = table[in[i + 2]];
        const qint32 d = table[in[i + 3]];
        bad |= a | b | c | d;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        to[0] = quint8(v >> 16);
        to[1] = quint8(v >> 8);
        to[2] = quint8(v);
    }
    if (bad < 0)
        return false;
    if (padding > 0) {
        const qint32 a = table[in[n - 4]];
        const qint32 b = table[in[n - 3]];
        const qint32 c = padding == 2 ? 0 : table[in[n - 2]];
        if ((a | b | c) < 0)
            return false;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        to[0] = quint8(v >> 16);
        if (padding == 1)
            to[1] = quint8(v >> 8);
    }
    return true;
}

// `raw`: the peer said the body is the range's bytes as they are; they count only when
// they are exactly the range asked.
DecodedRange decodeRange(const QByteArray& body, qint64 start, qint64 until, bool raw)
{
    DecodedRange range;
    range.start = start;
    bool result = false;
    QByteArrayView content;
    if (raw) {
        result = true;
        range.bytes = body;
    } else if (readRangeAnswer(body, result, content)) {
        if (result && !decodeBase64(content, range.bytes))
            range.bytes = QByteArray::fromBase64(content.toByteArray());
    } else {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        const QJsonValue text = object.value(QStringLiteral("content"));
        result = object.value(QStringLiteral("result")).toBool(false) && text.isString();
        if (result)
            range.bytes = QByteArray::fromBase64(text.toString().toLatin1());
    }
    range.ok = result && range.bytes.size() == until - start;
    if (!range.ok)
        qCDebug(lcSync) << "ERROR getting" << start << until << "got" << range.bytes.size();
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

// Answers of ranges, decoded on the pool and handed to `take` in file order on the
// fetching thread. `decoded` runs on that thread after each decoding.
class RangeAssembler
{
public:
    enum Status { Pending, Complete, Broken, Refused };

    // After each decoding: `finish` once the ranges end or break, else `more` to ask on;
    // nothing once `ended` is set.
    RangeAssembler(qint64 fileSize, const std::function<bool(const QByteArray&)>& takeRange,
                   const bool& ended,
                   std::function<void(SyncPeerConnection::RangesOutcome)> finish,
                   const std::function<void()>& more)
        : size(fileSize), take(takeRange)
    {
        decoded = [this, &ended, finish = std::move(finish), &more]() {
            if (ended)
                return;
            const Status status = drain();
            if (status == Pending)
                return more();
            finish(status == Complete  ? SyncPeerConnection::RangesDone
                   : status == Refused ? SyncPeerConnection::RangesRefused
                                       : SyncPeerConnection::RangesFailed);
        };
    }
    ~RangeAssembler()
    {
        // Posted calls go with the notifier; no task may post after it.
        QMutexLocker lock(&decodes->lock);
        while (decodes->running > 0)
            decodes->idle.wait(&decodes->lock);
    }

    qint64 taken() const { return nextTake; }

    void submit(const QByteArray& body, qint64 start, qint64 until, bool raw)
    {
        {
            QMutexLocker lock(&decodes->lock);
            ++decodes->running;
        }
        QObject* target = &notifier;
        const std::shared_ptr<DecodeQueue> queue = decodes;
        std::function<void()>* call = &decoded;
        QThreadPool::globalInstance()->start([queue, body, start, until, raw, target, call]() {
            DecodedRange range = decodeRange(body, start, until, raw);
            QMutexLocker lock(&queue->lock);
            queue->done.append(std::move(range));
            QMetaObject::invokeMethod(target, [call]() { (*call)(); }, Qt::QueuedConnection);
            --queue->running;
            queue->idle.wakeAll();
        });
    }

    // Decodes on the calling thread; `settle` then hands on what came.
    void decodeHere(const QByteArray& body, qint64 start, qint64 until, bool raw)
    {
        DecodedRange range = decodeRange(body, start, until, raw);
        QMutexLocker lock(&decodes->lock);
        decodes->done.append(std::move(range));
    }
    void settle() { decoded(); }

    Status drain()
    {
        QList<DecodedRange> ready;
        {
            QMutexLocker lock(&decodes->lock);
            ready.swap(decodes->done);
        }
        for (DecodedRange& range : ready) {
            if (!range.ok)
                return Broken;
            early.insert(range.start, std::move(range.bytes));
        }
        for (auto next = early.find(nextTake); next != early.end(); next = early.find(nextTake)) {
            const QByteArray piece = std::move(next.value());
            early.erase(next);
            if (!take(piece))
                return Refused;
            nextTake += piece.size();
        }
        return nextTake >= size ? Complete : Pending;
    }

private:
    qint64 size;
    const std::function<bool(const QByteArray&)>& take;
    std::function<void()> decoded;
    const std::shared_ptr<DecodeQueue> decodes = std::make_shared<DecodeQueue>();
    // Ranges decoded before an earlier one; the gap between asking and taking stays
    // within the window, so these are few.
    QMap<qint64, QByteArray> early;
    qint64 nextTake = 0;
    // Lives in the fetching thread; pool threads post to it.
    QObject notifier;
};

// Asks the first ranges and runs the loop until the fetch ends; `check` runs now and then
// to see the stop flag and the time-out.
void runRanges(QEventLoop& loop, const bool& ended, const std::function<void()>& ask,
               const std::function<void()>& check)
{
    QTimer poll;
    poll.setInterval(StopPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start();
    ask();
    if (!ended)
        loop.exec();
}

// Ranges of one file over a few kept-alive links to the peer: asks while the window
// has room, hands the answers on in file order, asks again elsewhere what a closed
// link still owed, and ends once, when the file is whole, on a refusal or a fault,
// on the time-out or on the stop flag.
class PlainRangeFetch
{
public:
    using Outcome = SyncPeerConnection::RangesOutcome;

    struct Setup
    {
        QHostAddress host;
        quint16 port = 0;
        qint64 size = 0;
        qint64 rangeSize = 1;
        int window = 1;
        // Once the peer answers in raw bytes, which its first answer tells.
        qint64 rawRangeSize = 1;
        int rawWindow = 1;
        SyncPeerConnection::RangeForm* form = nullptr;
        int timeoutMs = 0;
        const std::atomic<bool>* stop = nullptr;
        RangeBodies* bodies = nullptr;
        // The request line and headers that ask for one range.
        std::function<QByteArray(RangeLink::Range)> request;
    };

    PlainRangeFetch(Setup fetchSetup, const std::function<bool(const QByteArray&)>& take)
        : setup(std::move(fetchSetup)),
          assembler(setup.size, take, ended, [this](Outcome why) { end(why); }, askMore)
    {
        askMore = [this]() { ask(); };
        // A peer known to answer in raw bytes is asked for large ranges from the start.
        if (setup.form && *setup.form == SyncPeerConnection::RangeForm::Raw)
            learnForm(true);
        for (int i = 0; i < Links; ++i) {
            RangeLink::Handlers handlers;
            handlers.connected = [this]() { ask(); };
            handlers.answered = [this](const QByteArray& body, RangeLink::Range range, bool raw) {
                // Each answer must come whole in time, however its bytes trickle.
                progress.restart();
                opensWithoutAnswer = 0;
                learnForm(raw);
                assembler.decodeHere(body, range.first, range.second, raw);
            };
            handlers.drained = [this]() { settle(); };
            handlers.failed = [this](RangeLink::Fault fault) { onFailed(fault); };
            handlers.lost = [this](const QList<RangeLink::Range>& owed, bool wasUp) {
                // Refused or unreachable: no use trying the other links.
                if (!wasUp)
                    return end(SyncPeerConnection::RangesUnreachable);
                again.append(owed);
                settle();
            };
            links.push_back(std::make_unique<RangeLink>(
                std::move(handlers), SyncPeerConnection::MaxChunkReplyBytes, setup.bodies));
        }
    }

    Outcome run()
    {
        if (setup.stop && *setup.stop)
            return SyncPeerConnection::RangesUnreachable;
        progress.start();
        runRanges(loop, ended, askMore, [this]() { check(); });
        return outcome;
    }

    // The peer frames its answers otherwise than by their length.
    bool framedOtherwise() const { return unframed; }
    qint64 taken() const { return assembler.taken(); }

private:
    static constexpr int Links = 4;
    // Links opened with no whole answer between: a peer may close after each
    // answer, but not keep failing.
    static constexpr int MaxOpensWithoutAnswer = Links + 16;

    void end(Outcome why)
    {
        if (ended)
            return;
        ended = true;
        outcome = why;
        for (const std::unique_ptr<RangeLink>& link : links)
            link->close();
        loop.quit();
    }

    void onFailed(RangeLink::Fault fault)
    {
        // A refusal or a garbled answer is an answer: that file fails, the peer is there.
        unframed = fault == RangeLink::Unframed;
        end(unframed ? SyncPeerConnection::RangesUnreachable : SyncPeerConnection::RangesFailed);
    }

    // Hands on what came; asks for more while the file is not whole.
    void settle()
    {
        if (!ended)
            assembler.settle();
    }

    bool wanted() const
    {
        // Until the peer's first answer tells its form, one range is asked: the size of
        // the rest depends on it.
        const bool formKnown = !setup.form || *setup.form != SyncPeerConnection::RangeForm::Unknown;
        return !again.isEmpty()
               || (nextAsk < setup.size && (formKnown || nextAsk == 0)
                   && nextAsk - assembler.taken() < setup.window * setup.rangeSize);
    }

    void learnForm(bool raw)
    {
        using Form = SyncPeerConnection::RangeForm;
        if (setup.form && *setup.form == Form::Unknown)
            *setup.form = raw ? Form::Raw : Form::Json;
        if (setup.form && *setup.form == Form::Raw && setup.rangeSize != setup.rawRangeSize) {
            setup.rangeSize = setup.rawRangeSize;
            setup.window = setup.rawWindow;
        }
    }

    void ask()
    {
        const int perLink = (setup.window + Links - 1) / Links;
        // Another link opens only once the open ones are taken up: a small file needs one.
        bool busy = true;
        for (const std::unique_ptr<RangeLink>& link : links) {
            if (ended || !wanted())
                return;
            if (!link->isOpen()) {
                if (!busy)
                    return;
                if (++opensWithoutAnswer > MaxOpensWithoutAnswer)
                    return end(SyncPeerConnection::RangesUnreachable);
                link->open(setup.host, setup.port);
                return;
            }
            if (!link->isUp()) {
                busy = false;
                continue;
            }
            if (link->owed() == 0)
                progress.restart();
            QList<RangeLink::Range> ranges;
            QByteArray requests;
            while (link->owed() + ranges.size() < perLink) {
                RangeLink::Range range;
                if (!again.isEmpty()) {
                    range = again.takeFirst();
                } else if (wanted()) {
                    range = {nextAsk, std::min(nextAsk + setup.rangeSize, setup.size)};
                    nextAsk = range.second;
                } else {
                    break;
                }
                ranges.append(range);
                requests += setup.request(range);
            }
            link->ask(ranges, requests);
            busy = busy && link->owed() >= perLink;
        }
    }

    // Now and then, outside any socket signal.
    void check()
    {
        for (const std::unique_ptr<RangeLink>& link : links)
            link->release();
        if (setup.stop && *setup.stop)
            return end(SyncPeerConnection::RangesUnreachable);
        const bool waiting = std::any_of(links.begin(), links.end(), [](const auto& link) {
            return link->isOpen() && (!link->isUp() || link->owed() > 0);
        });
        if (!waiting)
            progress.restart();
        else if (progress.hasExpired(setup.timeoutMs))
            end(SyncPeerConnection::RangesUnreachable);
    }

    Setup setup;
    QEventLoop loop;
    bool ended = false;
    bool unframed = false;
    Outcome outcome = SyncPeerConnection::RangesDone;
    qint64 nextAsk = 0;
    // Ranges of a link that closed before answering them.
    QList<RangeLink::Range> again;
    int opensWithoutAnswer = 0;
    // Since the last whole answer, or since asking when nothing was owed.
    QElapsedTimer progress;
    std::function<void()> askMore;
    RangeAssembler assembler;
    // Before the assembler goes, so no link hands it anything.
    std::vector<std::unique_ptr<RangeLink>> links;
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
    if (!plainHttpRefused) {
        bool unframed = false;
        qint64 taken = 0;
        const RangesOutcome outcome =
            fetchRangesPlain(hash, size, rangeSize, window, take, unframed, taken);
        if (!unframed)
            return outcome;
        // A peer that frames its answers otherwise is read by the network manager.
        plainHttpRefused = true;
        if (taken > 0)
            return RangesFailed;
    }
    return fetchRangesByManager(hash, size, rangeSize, window, take);
}


SyncPeerConnection::RangesOutcome SyncPeerConnection::fetchRangesPlain(
    const QString& hash, qint64 size, qint64 rangeSize, int window,
    const std::function<bool(const QByteArray&)>& take, bool& unframed, qint64& taken)
{
    const QUrl base = url(QUrlQuery());
    PlainRangeFetch::Setup setup;
    setup.host = QHostAddress(address);
    if (!base.isValid() || setup.host.isNull())
        return RangesUnreachable;
    setup.port = quint16(port);
    setup.size = size;
    setup.rangeSize = rangeSize;
    setup.window = window;
    setup.rawRangeSize = RawRangeBytes;
    setup.rawWindow = RawRangesInFlight;
    setup.form = &rangeForm;
    setup.timeoutMs = timeoutMs;
    setup.stop = stop;
    setup.bodies = bodies;
    setup.request = [this, &hash](RangeLink::Range range) {
        return plainRequest(chunkQuery(hash, range.first, range.second, true));
    };
    PlainRangeFetch fetch(std::move(setup), take);
    const RangesOutcome outcome = fetch.run();
    unframed = fetch.framedOtherwise();
    taken = fetch.taken();
    return outcome;
}

SyncPeerConnection::RangesOutcome SyncPeerConnection::fetchRangesByManager(
    const QString& hash, qint64 size, qint64 rangeSize, int window,
    const std::function<bool(const QByteArray&)>& take)
{
    qint64 nextAsk = 0;
    QList<QNetworkReply*> inFlight;
    // Replies are deleted outside their own signal.
    QList<QNetworkReply*> spent;
    QNetworkReply* current = nullptr;
    RangesOutcome outcome = RangesDone;
    bool ended = false;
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
    RangeAssembler assembler(size, take, ended, end, ask);
    const auto arrived = [&](QNetworkReply* reply, qint64 start, qint64 until) {
        inFlight.removeOne(reply);
        spent.append(reply);
        current = reply;
        if (ended)
            return;
        // A peer that answers with a refusal was reached: that file fails.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if ((status != 0 && status != 200) || isGarbled(reply->error()))
            return end(RangesFailed);
        if (reply->error() != QNetworkReply::NoError)
            return end(RangesUnreachable);
        const bool raw = reply->header(QNetworkRequest::ContentTypeHeader)
                             .toString()
                             .startsWith(QLatin1String("application/octet-stream"));
        assembler.submit(reply->readAll(), start, until, raw);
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
        while (!ended && nextAsk - assembler.taken() < window * rangeSize && nextAsk < size) {
            const qint64 start = nextAsk;
            const qint64 until = std::min(start + rangeSize, size);
            QNetworkReply* reply = send(chunkQuery(hash, start, until, true), MaxChunkReplyBytes);
            if (!reply)
                return end(RangesUnreachable);
            nextAsk = until;
            inFlight.append(reply);
            QObject::connect(reply, &QNetworkReply::finished, &loop,
                             [&arrived, reply, start, until]() { arrived(reply, start, until); });
        }
    };

    runRanges(loop, ended, ask, [&]() {
        if (stop && *stop)
            end(RangesUnreachable);
    });
    for (QNetworkReply* reply : std::as_const(inFlight))
        QObject::disconnect(reply, nullptr, &loop, nullptr);
    qDeleteAll(inFlight);
    qDeleteAll(spent);
    return outcome;
}
