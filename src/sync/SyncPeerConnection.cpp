#include "sync/SyncPeerConnection.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QDebug>
#include <QElapsedTimer>
#include <QTcpSocket>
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

DecodedRange decodeRange(const QByteArray& body, qint64 start, qint64 until)
{
    DecodedRange range;
    range.start = start;
    bool result = false;
    QByteArrayView content;
    if (readRangeAnswer(body, result, content)) {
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

    void submit(const QByteArray& body, qint64 start, qint64 until)
    {
        {
            QMutexLocker lock(&decodes->lock);
            ++decodes->running;
        }
        QObject* target = &notifier;
        const std::shared_ptr<DecodeQueue> queue = decodes;
        std::function<void()>* call = &decoded;
        QThreadPool::globalInstance()->start([queue, body, start, until, target, call]() {
            DecodedRange range = decodeRange(body, start, until);
            QMutexLocker lock(&queue->lock);
            queue->done.append(std::move(range));
            QMetaObject::invokeMethod(target, [call]() { (*call)(); }, Qt::QueuedConnection);
            --queue->running;
            queue->idle.wakeAll();
        });
    }

    // Decodes on the calling thread; `settle` then hands on what came.
    void decodeHere(const QByteArray& body, qint64 start, qint64 until)
    {
        DecodedRange range = decodeRange(body, start, until);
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

// The head of one answer on a kept-alive connection.
struct AnswerHead
{
    int status = 0;
    qint64 length = -1;
    bool close = false;
    // Framed other than by a length (chunks, or the end of the connection).
    bool unframed = false;
};

bool parseAnswerHead(QByteArrayView text, AnswerHead& head)
{
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    const QByteArray first = lines.value(0).trimmed();
    if (!first.startsWith("HTTP/1.") || first.size() < 12 || first.at(8) != ' ')
        return false;
    const bool oldVersion = first.at(7) == '0';
    bool keepAlive = false;
    bool ok = false;
    head.status = first.mid(9, 3).toInt(&ok);
    if (!ok)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (name == "content-length") {
            const qint64 length = value.size() <= 18 ? value.toLongLong(&ok) : -1;
            if (!ok || length < 0 || (head.length >= 0 && head.length != length))
                return false;
            head.length = length;
        } else if (name == "transfer-encoding" && value != "identity") {
            head.unframed = true;
        } else if (name == "connection") {
            head.close = head.close || value.contains("close");
            keepAlive = value.contains("keep-alive");
        }
    }
    head.close = head.close || (oldVersion && !keepAlive);
    head.unframed = head.unframed || head.length < 0;
    return true;
}

// One kept-alive connection with ranges asked one after the other; the answers come
// back in the order asked.
struct RangeLink
{
    std::unique_ptr<QTcpSocket> socket;
    QList<std::pair<qint64, qint64>> asked;
    QByteArray in;
    AnswerHead head;
    qsizetype headLength = -1;
    bool usable = false;
};

constexpr int PlainLinks = 4;
constexpr int MaxReopens = 16;
constexpr qint64 MaxAnswerHeadBytes = 64 * 1024;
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
    const QHostAddress host(address);
    if (!base.isValid() || host.isNull() || (stop && *stop))
        return RangesUnreachable;
    const QByteArray hostHeader = base.authority(QUrl::FullyEncoded).toLatin1();
    const int perLink = (window + PlainLinks - 1) / PlainLinks;

    QEventLoop loop;
    bool ended = false;
    RangesOutcome outcome = RangesDone;
    qint64 nextAsk = 0;
    // Ranges of a connection that closed before answering them.
    QList<std::pair<qint64, qint64>> again;
    // Connections opened since the last whole answer: a peer may close after each
    // answer, but not keep failing.
    int opensWithoutAnswer = 0;
    // Sockets that closed early; deleted outside their signals.
    std::vector<std::unique_ptr<QTcpSocket>> retired;
    std::array<RangeLink, PlainLinks> links;
    // Since the last whole answer, or since asking when nothing was owed.
    QElapsedTimer progress;
    progress.start();
    std::function<void()> ask;

    const auto end = [&](RangesOutcome why) {
        if (ended)
            return;
        ended = true;
        outcome = why;
        for (RangeLink& link : links) {
            if (link.socket) {
                QObject::disconnect(link.socket.get(), nullptr, &loop, nullptr);
                link.socket->abort();
            }
        }
        loop.quit();
    };
    RangeAssembler assembler(size, take, ended, end, ask);
    // The link's socket goes; what it still owed is asked again elsewhere.
    const auto drop = [&](RangeLink& link) {
        again.append(link.asked);
        link.asked.clear();
        link.in.clear();
        link.headLength = -1;
        link.usable = false;
        if (link.socket) {
            QObject::disconnect(link.socket.get(), nullptr, &loop, nullptr);
            link.socket->abort();
            retired.push_back(std::move(link.socket));
        }
    };
    const auto read = [&](RangeLink& link) {
        while (!ended && link.socket && link.socket->bytesAvailable() > 0) {
            const qint64 room = MaxAnswerHeadBytes + MaxChunkReplyBytes - link.in.size();
            if (room <= 0)
                return end(RangesUnreachable);
            link.in.append(link.socket->read(std::min(room, link.socket->bytesAvailable())));
            // Answers are taken from `used` on; the buffer moves up once per read.
            qsizetype used = 0;
            bool dropped = false;
            for (;;) {
                const QByteArrayView rest = QByteArrayView(link.in).sliced(used);
                if (link.headLength < 0) {
                    if (rest.isEmpty())
                        break;
                    if (link.asked.isEmpty())
                        return end(RangesUnreachable); // answers nobody asked for
                    const qsizetype blank = rest.indexOf("\r\n\r\n");
                    if (blank < 0) {
                        if (rest.size() > MaxAnswerHeadBytes)
                            return end(RangesUnreachable);
                        break;
                    }
                    link.head = AnswerHead();
                    if (!parseAnswerHead(rest.first(blank), link.head) || link.head.status != 200)
                        return end(RangesUnreachable);
                    if (link.head.unframed) {
                        unframed = true;
                        return end(RangesUnreachable);
                    }
                    if (link.head.length > MaxChunkReplyBytes)
                        return end(RangesUnreachable);
                    link.headLength = blank + 4;
                }
                const qsizetype whole = link.headLength + link.head.length;
                if (rest.size() < whole)
                    break;
                const QByteArray body = rest.sliced(link.headLength, link.head.length).toByteArray();
                used += whole;
                link.headLength = -1;
                // Each answer must come whole in time, however its bytes trickle.
                progress.restart();
                opensWithoutAnswer = 0;
                const auto [start, until] = link.asked.takeFirst();
                assembler.decodeHere(body, start, until);
                if (link.head.close) {
                    drop(link);
                    dropped = true;
                    break;
                }
            }
            if (!dropped)
                link.in.remove(0, used);
        }
        if (!ended)
            assembler.settle();
        if (!ended)
            ask();
    };
    const auto open = [&](RangeLink& link) {
        if (++opensWithoutAnswer > PlainLinks + MaxReopens)
            return false;
        link.socket = std::make_unique<QTcpSocket>();
        QTcpSocket* socket = link.socket.get();
        socket->setProxy(QNetworkProxy::NoProxy);
        // The peer's bytes wait in the kernel until this thread reads them.
        socket->setReadBufferSize(1 << 20);
        QObject::connect(socket, &QTcpSocket::connected, &loop, [&link, &ask]() {
            link.usable = true;
            ask();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&read, &link]() { read(link); });
        QObject::connect(socket, &QTcpSocket::disconnected, &loop, [&]() {
            read(link);
            if (!ended && link.socket) {
                drop(link);
                ask();
            }
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError || ended || !link.socket)
                return;
            // Refused or unreachable: no use trying the other connections.
            if (!link.usable)
                return end(RangesUnreachable);
            read(link);
            if (!ended && link.socket) {
                drop(link);
                ask();
            }
        });
        socket->connectToHost(host, quint16(port));
        return true;
    };
    ask = [&]() {
        // Another connection opens only once the open ones are taken up: a small file
        // needs one.
        bool busy = true;
        for (RangeLink& link : links) {
            if (ended)
                return;
            const bool wanted = !again.isEmpty()
                                || (nextAsk < size && nextAsk - assembler.taken() < window * rangeSize);
            if (!wanted)
                return;
            if (!link.socket) {
                if (!busy)
                    return;
                if (!open(link))
                    return end(RangesUnreachable);
                return;
            }
            if (!link.usable) {
                busy = false;
                continue;
            }
            QByteArray requests;
            while (link.asked.size() < perLink) {
                std::pair<qint64, qint64> range;
                if (!again.isEmpty()) {
                    range = again.takeFirst();
                } else if (nextAsk < size && nextAsk - assembler.taken() < window * rangeSize) {
                    range = {nextAsk, std::min(nextAsk + rangeSize, size)};
                    nextAsk = range.second;
                } else {
                    break;
                }
                if (link.asked.isEmpty())
                    progress.restart();
                link.asked.append(range);
                requests += "GET "
                            + url(chunkQuery(hash, range.first, range.second))
                                  .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                            + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n\r\n";
            }
            if (!requests.isEmpty())
                link.socket->write(requests);
            busy = busy && link.asked.size() >= perLink;
        }
    };

    runRanges(loop, ended, ask, [&]() {
        // No socket signal runs now.
        retired.clear();
        if (stop && *stop)
            return end(RangesUnreachable);
        const bool waiting = std::any_of(links.begin(), links.end(), [](const RangeLink& link) {
            return link.socket && (!link.usable || !link.asked.isEmpty());
        });
        if (!waiting)
            progress.restart();
        else if (progress.hasExpired(timeoutMs))
            end(RangesUnreachable);
    });
    taken = assembler.taken();
    for (RangeLink& link : links) {
        if (link.socket)
            QObject::disconnect(link.socket.get(), nullptr, &loop, nullptr);
    }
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
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return end(RangesUnreachable);
        assembler.submit(reply->readAll(), start, until);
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
            QNetworkReply* reply = send(chunkQuery(hash, start, until), MaxChunkReplyBytes);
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
