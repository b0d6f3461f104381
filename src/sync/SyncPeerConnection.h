#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <functional>

// Blocking requests to one peer's "sync" command, made from the sync worker
// thread (create and use the object there). Every request has a time-out, a
// cap on the reply size and follows no redirect; a stop flag aborts it.
class QNetworkReply;
class RangeBodies;

class SyncPeerConnection
{
public:
    struct Reply
    {
        // False when no HTTP answer came (refused, timed out, too large, stopped).
        bool answered = false;
        QJsonObject object;
        // The length of the answer's body.
        qint64 bytes = 0;

        // The command's own verdict: "result" is the JSON value true.
        bool ok() const { return object.value(QStringLiteral("result")).toBool(false); }
    };

    static constexpr int DefaultTimeoutMs = 15000;
    static constexpr qint64 MaxListReplyBytes = qint64(64) << 20;
    // Records of a file list asked in one page: a few hundred kilobytes of JSON, made and
    // sent well within the time-out on a loaded computer.
    static constexpr int ListPageRecords = 2000;
    // Records of a file list asked in pages, all pages together: far above any lab's
    // archive, and a bound on a peer that would page on for ever.
    static constexpr qint64 MaxListRecords = qint64(1) << 22;
    // The project names of a computer are a handful of short words.
    static constexpr qint64 MaxProjectsReplyBytes = qint64(64) << 10;
    static constexpr qint64 MaxChunkReplyBytes = qint64(4) << 20;
    // A peer that answers ranges with their bytes as they are is asked for ranges this
    // large (the most it sends in one answer), this many at a time: the cost of a request
    // is then small beside that of its bytes. An older peer is asked as the caller says.
    static constexpr qint64 RawRangeBytes = qint64(1) << 20;
    static constexpr int RawRangesInFlight = 8;

    // `bodies`, when given, lends the buffers answers are read into, kept from one
    // connection to the next.
    SyncPeerConnection(const QString& address, int port, int timeoutMs,
                       const std::atomic<bool>* stop, RangeBodies* bodies = nullptr);

    // `asker` is this computer's id and run, and, when a third computer tells, the run
    // said to go by the peer's id and that id.
    Reply projects(const QList<QPair<QString, QString>>& asker = {});
    // `askerId`, when given, lets the peer leave out the asker's own files by its id.
    // With `pageRecords` > 0 the list is asked in pages of at most that many records,
    // starting `after` where the page before ended (its "next"); an older peer answers
    // with the whole list and no "next".
    Reply files(const QString& project, const QString& askerId = QString(),
                int pageRecords = 0, const QString& after = QString());
    // Bytes [from, to) of the file with that hash.
    Reply chunk(const QString& hash, qint64 from, qint64 to);

    enum RangesOutcome { RangesDone, RangesFailed, RangesUnreachable, RangesRefused };
    // How the peer answers ranges, known from its first answer to one.
    enum class RangeForm { Unknown, Raw, Json };
    // Bytes [0, size) of the file with that hash, asked for in ranges of `rangeSize`
    // with up to `window` requests in flight (of RawRangeBytes and RawRangesInFlight once
    // the peer has answered a range with its bytes as they are); each range is decoded
    // here and handed to `take` in file order. Failed: the peer answered, but not with the range (a status
    // other than 200, a false result, a garbled or oversized answer) or with a wrong
    // one; Unreachable: no answer in time, the connection lost (or stopped); Refused:
    // `take` returned false.
    RangesOutcome fetchRanges(const QString& hash, qint64 size, qint64 rangeSize, int window,
                              const std::function<bool(const QByteArray&)>& take);

    QUrl url(const QUrlQuery& query) const;
    // Where the peer answers: its address and port.
    QString endpoint() const { return address + QLatin1Char(':') + QString::number(port); }

private:
    // Over a connection of its own, read by the rules of the peer's server, so an answer
    // no reader can delimit is asked once and not again at once, as the network manager
    // would; by the network manager when the peer frames it otherwise.
    Reply get(const QUrlQuery& query, qint64 maxBytes);
    Reply getPlain(const QUrlQuery& query, qint64 maxBytes, bool& unframed);
    Reply getByManager(const QUrlQuery& query, qint64 maxBytes);
    QNetworkReply* send(const QUrlQuery& query, qint64 maxBytes);
    // The request line and headers of a GET on the keep-alive connections.
    QByteArray plainRequest(const QUrlQuery& query) const;
    // Ranges over a few kept-alive links of its own (RangeLink), asked in a row on each;
    // `unframed` when the peer frames answers otherwise than by their length.
    RangesOutcome fetchRangesPlain(const QString& hash, qint64 size, qint64 rangeSize, int window,
                                   const std::function<bool(const QByteArray&)>& take,
                                   bool& unframed, qint64& taken);
    RangesOutcome fetchRangesByManager(const QString& hash, qint64 size, qint64 rangeSize,
                                       int window,
                                       const std::function<bool(const QByteArray&)>& take);
    // `raw`: the peer may answer with the bytes as they are.
    static QUrlQuery chunkQuery(const QString& hash, qint64 from, qint64 to, bool raw);
    static Reply read(QNetworkReply* reply);

    // Each manager reads its replies on a thread of its own; ranges go round them.
    static constexpr int Managers = 3;
    QNetworkAccessManager network[Managers];
    int nextManager = 0;
    // The peer's answers came framed in a way the plain connections do not read.
    bool plainHttpRefused = false;
    RangeForm rangeForm = RangeForm::Unknown;
    QString address;
    int port;
    int timeoutMs;
    const std::atomic<bool>* stop;
    RangeBodies* bodies;
};
