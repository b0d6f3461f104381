#pragma once

#include "core/server/CountedBuffer.h"
#include "core/server/HttpMessage.h"
#include "core/server/ServerLimits.h"
#include "core/threads/QueuedOnce.h"

#include <QByteArray>
#include <QObject>
#include <QElapsedTimer>

#include <functional>
#include <memory>

class QFile;
class QAbstractSocket;

// One HTTP/1.x connection of the command server: reads requests within the
// limits, hands each whole request to the handler and writes its reply, keeps the
// connection for the next request unless the client or the limits end it.
// A request over a limit is answered 413, 414 or 431 and the connection closed;
// one that stalls, or whose body comes slower than the slowest rate allowed, is
// answered 408; one whose framing is ambiguous is answered 400 (501 for a transfer
// coding other than chunked); a connection idle between requests is closed.
// A client may end its side after its requests (a half-close): it is answered every
// request it sent whole, timed as any reader, and the connection then ends; a reply still
// held when its end comes is not sent, since a client that hung up ends its side alike.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // At most this many pipelined requests of one connection are answered per turn of the
    // event loop, so that one client's pipeline does not hold up the others.
    static constexpr int RequestsPerTurn = 8;

    // Takes the socket as its child, and reads it: an unbuffered socket straight from the
    // kernel, so that a client's end of input is not taken for its going away.
    // `handler`, `budget` (with the limits) and `clock` belong to the listener, which
    // outlives its connections; an empty handler answers 404.
    HttpConnection(QAbstractSocket* socket, const Handler* handler, ConnectionBudget* budget,
                   const QElapsedTimer* clock, QObject* parent = nullptr);
    ~HttpConnection() override;

    qint64 bufferedBytes() const { return held + headHeld + in.counted(); }
    // Acts on a time-out whose moment (on the listener's clock) has come. The
    // listener calls it now and then; per request only a number changes, which
    // keeps timers out of the request path.
    void checkDeadline(qint64 now);

signals:
    // The socket has gone; the connection may be deleted.
    void closed();

private:
    // Waiting: the handler holds the reply and answers later.
    enum class State {
        Idle, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Ready, Waiting, Closing
    };

    // The socket is readable: bytes came, or the client ended its side, or the connection
    // failed.
    void onReadable();
    void readMore();
    // readMore from the event loop, after the other connections had their turn.
    void scheduleRead();
    bool readHead();
    bool readBody();
    bool readChunkSize();
    bool readChunkData();
    bool readChunkEnd();
    bool readTrailer();
    // Interprets the finished header block; false when the request is refused.
    bool startBody();
    void dispatch();
    // Sends the reply to the request just handled and makes ready for the next one.
    void answer(HttpReply reply, const QByteArray& connection, bool close);
    // `connection` is the value of the reply's Connection header; empty leaves it.
    void send(HttpReply reply, const QByteArray& connection);
    // Writes more of the reply's file while little waits to be sent; requests behind
    // it are read once it is all out.
    void sendFile();
    // Writes to the socket, counting what was written; false when the connection has failed
    // under the write, and is let go.
    bool put(QByteArrayView bytes);
    bool put(const QByteArray& bytes);
    bool wrote(qint64 bytes);
    void fail(int status, const QString& error);
    void beginClosing();
    void onTimeout();
    void onDisconnected();
    // Says the connection has gone.
    void end();

    // Moves what the socket holds into `in`, up to `limit` bytes there; the
    // number of bytes moved, or -1 when the server's buffers are full.
    qint64 fill(qint64 limit);
    // The next line of `in` without its line end, or a null array when it has not
    // come yet; refuses lines longer than `limit`.
    QByteArray takeLine(qint64 limit, bool& tooLong);
    void consume(qint64 count);
    // Room for `size` bytes of body, counted in the budget; false when it has none.
    bool reserveBody(qint64 size);
    bool growAccount(qint64 bytes);
    void dropAccount(qint64 bytes);
    // The parsed head of the request (method, target, headers) counts while it is held.
    bool countHead(qint64 bytes);
    void dropHead();
    void restartTimer(int ms);
    // A client that ended its side while its reply was held: the reply is not sent.
    void giveUpHeldReply();
    // Idle after a reply: the idle time starts once the client has taken it. After the last
    // reply the connection ends instead, once the client has taken it.
    void startIdle();
    // The client has taken every reply: the connection ends after the last, else it idles.
    void replyTaken();
    // Looks how much of what this side handed to the kernel the client has taken since
    // the last look, and moves lastTaken on by it.
    void noteTaken(qint64 now);
    // Some of the last reply is still on its way: in the socket, the file or the kernel.
    bool replyLeaving() const;
    // The body's time-out: the request time-out from its start, plus the time its
    // bytes so far need at the slowest rate allowed.
    void startBodyClock();
    void creditBody(qint64 bytes);
    void stopTimer();
    bool wantsClose() const;
    const ServerLimits& limits() const;

    QAbstractSocket* socket;
    const Handler* handler;
    ConnectionBudget* budget;
    const QElapsedTimer* clock;
    // Whose bytes the connection holds; a client on this machine may use the budget's
    // reserve.
    ConnectionBudget::Host host;
    // When the current time-out falls due, or -1 for none.
    qint64 deadline = -1;
    qint64 bodyDeadline = -1;
    State state = State::Idle;
    // Bytes read from the socket and not yet taken apart.
    CountedBuffer in;
    // Where the header lines begin in `in`, once the request line has been read.
    qsizetype headersStart = -1;
    qsizetype scanned = 0;
    qint64 headerBytes = 0;
    HttpRequest request;
    qint64 bodyLength = 0;
    qint64 chunkRemaining = 0;
    bool chunked = false;
    // Bytes of the body's array in the budget (its spare room too), and of the parsed head.
    qint64 held = 0;
    qint64 headHeld = 0;
    bool handling = false;
    bool lostWhileHandling = false;
    bool flushing = false;
    QueuedOnce reads{this, [this]() { readMore(); }};
    // The last reply is on its way to the client, which is timed by how it takes it:
    // what the kernel held at the last look, all this side wrote and of it the client had
    // taken at the last look, and until when the client has kept up (see noteTaken).
    bool leaving = false;
    qint64 kernelQueued = 0;
    qint64 written = 0;
    qint64 takenBefore = 0;
    qint64 lastTaken = 0;
    // The file of the reply being sent, what of it is still to go, and one buffer for
    // its pieces.
    std::unique_ptr<QFile> file;
    qint64 fileLeft = 0;
    QByteArray filePiece;
    // No request is read after the one answered last: it asked for the close, or the client
    // has ended its side.
    bool lastReply = false;
    bool inputEnded = false;
    // Set once the constructor has returned.
    bool constructed = false;
};
