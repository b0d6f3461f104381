#include "core/server/HttpConnection.h"

#include "core/platform/ArrivalClock.h"
#include "core/platform/SocketQueue.h"
#include "core/platform/SocketShutdown.h"
#include "core/server/ConnectionBudget.h"
#include "core/server/LingeringClose.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QFile>
#include <QPointer>

#include <algorithm>

namespace {

// Method, spaces and version around the target.
constexpr qint64 RequestLineSlack = 64;
constexpr qint64 ChunkLineLimit = 1024;
// What an array of `bytes` bytes takes of the heap: Qt's header and terminating zero, the
// allocator's size word, its 16-byte steps and its least chunk.
qint64 allocationBytes(qint64 bytes)
{
    return std::max<qint64>(32, (bytes + 16 + 1 + 8 + 15) / 16 * 16);
}

// What a header kept in the request takes: its place in the list, which grows by doubling
// (so up to twice its size), and the arrays of its name and value. Short lines take several
// times their length.
qint64 keptHeaderBytes(QByteArrayView line)
{
    const qsizetype colon = std::max<qsizetype>(0, line.indexOf(':'));
    return 2 * qint64(sizeof(HttpHeader)) + allocationBytes(colon)
           + allocationBytes(line.size() - colon);
}
// A body's array starts at this size and doubles as its bytes arrive, never past what the
// request announced: an announced length takes no memory before it comes.
constexpr qint64 FirstBodyReserve = 64 * 1024;
constexpr qint64 SmallReply = 64 * 1024;
// A file goes out in pieces of this size, the next once less than LowWater waits.
constexpr qint64 FilePiece = 64 * 1024;
constexpr qint64 FileLowWater = 256 * 1024;


} // namespace

HttpConnection::HttpConnection(QAbstractSocket* socketOf, const Handler* handlerOf,
                               ConnectionBudget* budgetOf, const QElapsedTimer* clockOf,
                               QObject* parent)
    : QObject(parent), socket(socketOf), handler(handlerOf), budget(budgetOf), clock(clockOf),
      host(budgetOf->hostOf(socketOf->peerAddress())), in(budgetOf, host)
{
    socket->setParent(this);
    request.peer = socket->peerAddress();
    ArrivalClock::watch(socket);
    connect(socket, &QIODevice::readyRead, this, &HttpConnection::onReadable);
    connect(socket, &QIODevice::bytesWritten, this, [this]() {
        budget->countBacklog(socket);
        // The reader that sends is already on its way.
        if (flushing)
            return;
        if (file) {
            sendFile();
            if (file)
                return;
        }
        if (state == State::Idle && socket->bytesToWrite() == 0)
            startIdle();
        // Reading waits while too much is unsent; pipelined requests may already
        // be waiting in `in` with nothing more to come from the socket, or the client's
        // end of input with nothing more to answer.
        if (state != State::Closing && socket->bytesToWrite() <= limits().maxWriteBacklogBytes
            && (socket->bytesAvailable() > 0 || !in.isEmpty() || inputEnded))
            readMore();
    });
    connect(socket, &QAbstractSocket::disconnected, this, &HttpConnection::onDisconnected);
    restartTimer(limits().idleTimeoutMs);
    if (socket->bytesAvailable() > 0)
        readMore();
    constructed = true;
}

HttpConnection::~HttpConnection()
{
    dropAccount(held);
    dropHead();
}

const ServerLimits& HttpConnection::limits() const
{
    return budget->limits();
}

void HttpConnection::restartTimer(int ms)
{
    leaving = false;
    deadline = clock->elapsed() + ms;
}

void HttpConnection::startBodyClock()
{
    restartTimer(limits().requestTimeoutMs);
    bodyDeadline = deadline;
}

void HttpConnection::creditBody(qint64 bytes)
{
    // Each byte buys the time it takes at the slowest rate allowed, never more: a
    // body however announced and paced cannot hold the connection much longer than
    // it needs at that rate.
    bodyDeadline += bytes * 1000 / std::max<qint64>(1, limits().minBodyBytesPerSecond);
    if (deadline >= 0)
        deadline = bodyDeadline;
}

void HttpConnection::stopTimer()
{
    deadline = -1;
}

void HttpConnection::checkDeadline(qint64 now)
{
    if (deadline >= 0 && now >= deadline) {
        deadline = -1;
        onTimeout();
    }
}

bool HttpConnection::growAccount(qint64 bytes)
{
    if (!budget->takeBytes(bytes, host))
        return false;
    held += bytes;
    return true;
}

void HttpConnection::dropAccount(qint64 bytes)
{
    bytes = std::min(bytes, held);
    held -= bytes;
    budget->giveBytes(bytes, host);
}

bool HttpConnection::countHead(qint64 bytes)
{
    if (!budget->takeBytes(bytes, host))
        return false;
    headHeld += bytes;
    return true;
}

void HttpConnection::dropHead()
{
    budget->giveBytes(std::exchange(headHeld, 0), host);
}

qint64 HttpConnection::fill(qint64 limit)
{
    return in.readFrom(socket, socket->bytesAvailable(), limit);
}

void HttpConnection::consume(qint64 count)
{
    in.remove(count);
    scanned = std::max<qsizetype>(0, scanned - count);
}

QByteArray HttpConnection::takeLine(qint64 limit, bool& tooLong)
{
    tooLong = false;
    const qsizetype end = in.indexOf('\n', scanned);
    if (end < 0) {
        scanned = in.size();
        tooLong = in.size() > limit;
        return QByteArray();
    }
    if (end > limit) {
        tooLong = true;
        return QByteArray();
    }
    QByteArray line = in.bytes().left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    consume(end + 1);
    scanned = 0;
    // Not null, so an empty line is told from a missing one.
    return line.isNull() ? QByteArray("") : line;
}

void HttpConnection::scheduleRead()
{
    reads.request();
}

void HttpConnection::onReadable()
{
    // Nothing to read on a readable socket: the client has ended its side, or the
    // connection has failed.
    if (!inputEnded && socket->bytesAvailable() <= 0) {
        switch (SocketShutdown::peerInput(socket->socketDescriptor())) {
        case SocketShutdown::PeerInput::Ended:
            inputEnded = true;
            if (state == State::Waiting) {
                giveUpHeldReply();
                return;
            }
            // A client that has taken its last reply closes: it need not wait for a sweep.
            if (state == State::Idle && lastReply) {
                startIdle();
                return;
            }
            break;
        case SocketShutdown::PeerInput::Failed:
            LingeringClose::letGo(socket);
            return;
        case SocketShutdown::PeerInput::Bytes:
        case SocketShutdown::PeerInput::Nothing:
            break;
        }
    }
    readMore();
}

void HttpConnection::readMore()
{
    const QPointer<HttpConnection> alive(this);
    int answered = 0;
    while (alive && !handling) {
        // What a closing client still sends is dropped unread.
        if (state == State::Closing)
            return;
        if (file || socket->bytesToWrite() > limits().maxWriteBacklogBytes)
            return;
        bool progressed = false;
        switch (state) {
        case State::Idle:
            if (lastReply)
                return;
            if (in.isEmpty() && socket->bytesAvailable() <= 0) {
                // Every request the client sent has been answered.
                if (inputEnded) {
                    lastReply = true;
                    startIdle();
                }
                return;
            }
            state = State::Head;
            headersStart = -1;
            scanned = 0;
            // The whole head must come within the time, however slowly it trickles.
            restartTimer(limits().requestTimeoutMs);
            progressed = true;
            break;
        case State::Head:
            progressed = readHead();
            break;
        case State::Body:
            progressed = readBody();
            break;
        case State::ChunkSize:
            progressed = readChunkSize();
            break;
        case State::ChunkData:
            progressed = readChunkData();
            break;
        case State::ChunkEnd:
            progressed = readChunkEnd();
            break;
        case State::Trailer:
            progressed = readTrailer();
            break;
        case State::Ready:
            if (answered++ >= RequestsPerTurn) {
                scheduleRead();
                return;
            }
            dispatch();
            progressed = true;
            break;
        case State::Waiting:
        case State::Closing:
            return;
        }
        if (!progressed) {
            // The client has ended its side: a request it began can never be whole; blank
            // lines after its last request begin none.
            if (inputEnded && state != State::Waiting && state != State::Closing
                && socket->bytesAvailable() <= 0) {
                if (state == State::Head && headersStart < 0 && in.isEmpty()) {
                    state = State::Idle;
                    continue;
                }
                fail(400, QStringLiteral("The request ended before it was whole"));
            }
            return;
        }
    }
}

bool HttpConnection::readHead()
{
    const qint64 lineLimit = limits().maxUrlBytes + RequestLineSlack;
    // Lines already whole are taken first; pipelined requests wait in the socket.
    const qint64 got =
        in.indexOf('\n', scanned) < 0 ? fill(lineLimit + limits().maxHeaderBytes + 2) : 0;
    if (got < 0) {
        fail(503, ConnectionBudget::BusyReason);
        return false;
    }
    // A line not yet whole goes on with what the socket still holds.
    const bool more = got > 0 || socket->bytesAvailable() > 0;

    if (headersStart < 0) {
        // Blank lines before a request are allowed.
        qsizetype blank = 0;
        while (blank < in.size() && (in.at(blank) == '\r' || in.at(blank) == '\n'))
            ++blank;
        if (blank > 0)
            consume(blank);
        bool tooLong = false;
        const QByteArray line = takeLine(lineLimit, tooLong);
        if (tooLong) {
            fail(414, QStringLiteral("The request target is too long"));
            return false;
        }
        if (line.isNull())
            return more;
        const int status = HttpMessage::requestLineStatus(line, request);
        if (status == 505) {
            fail(505, QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are spoken here"));
            return false;
        }
        if (status != 0) {
            fail(400, QStringLiteral("Malformed request line"));
            return false;
        }
        if (request.target.size() > limits().maxUrlBytes) {
            fail(414, QStringLiteral("The request target is too long"));
            return false;
        }
        if (!countHead(allocationBytes(request.method.size())
                       + allocationBytes(request.target.size()))) {
            fail(503, ConnectionBudget::BusyReason);
            return false;
        }
        headersStart = 0;
        headerBytes = 0;
    }

    for (;;) {
        bool tooLong = false;
        const QByteArray line =
            takeLine(std::max<qint64>(2, limits().maxHeaderBytes - headerBytes), tooLong);
        if (tooLong) {
            fail(431, QStringLiteral("The request headers are too large"));
            return false;
        }
        if (line.isNull())
            return more;
        if (line.isEmpty())
            return startBody();
        if (!HttpMessage::parseHeaderLine(line, request)) {
            fail(400, QStringLiteral("Malformed header line"));
            return false;
        }
        if (!countHead(keptHeaderBytes(line))) {
            fail(503, ConnectionBudget::BusyReason);
            return false;
        }
        headerBytes += line.size() + 2;
    }
}

bool HttpConnection::startBody()
{
    qint64 length = 0;
    const int refusal = HttpMessage::bodyFraming(request, length);
    if (refusal == 501) {
        fail(501, QStringLiteral("Unsupported transfer encoding"));
        return false;
    }
    if (refusal != 0) {
        fail(400, QStringLiteral("Invalid message framing"));
        return false;
    }
    chunked = length < 0;
    bodyLength = chunked ? 0 : length;
    state = chunked ? State::ChunkSize : bodyLength > 0 ? State::Body : State::Ready;

    if (bodyLength > limits().maxBodyBytes) {
        fail(413, QStringLiteral("The request body is too large"));
        return false;
    }
    if (state != State::Ready) {
        // A client that reset the connection before it was told to go on sends no body.
        if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0
            && in.isEmpty() && !put(QByteArrayView("HTTP/1.1 100 Continue\r\n\r\n")))
            return false;
        // The body is timed as a whole: a client that trickles a byte now and then
        // holds a connection no longer than the time-out.
        startBodyClock();
    }
    return true;
}

bool HttpConnection::reserveBody(qint64 size)
{
    if (size <= request.body.capacity())
        return true;
    const qint64 most = std::max(size, chunked ? limits().maxBodyBytes : bodyLength);
    const qint64 doubled =
        std::min(std::max({size, 2 * qint64(request.body.capacity()), FirstBodyReserve}), most);
    // The array is counted whole, spare room included, before it is made. Near the end of
    // the budget it grows by less, an eighth, so that a body may still take what is left
    // without being copied for every piece that comes.
    for (const qint64 wanted : {doubled, std::min(size + size / 8, most), size}) {
        if (wanted >= size && growAccount(wanted - held)) {
            request.body.reserve(wanted);
            return true;
        }
    }
    return false;
}

bool HttpConnection::readBody()
{
    const qint64 need = bodyLength - request.body.size();
    const qint64 count = std::min<qint64>(need, in.isEmpty() ? socket->bytesAvailable()
                                                             : in.size());
    if (count <= 0)
        return false;
    if (!reserveBody(request.body.size() + count)) {
        fail(503, ConnectionBudget::BusyReason);
        return false;
    }
    qint64 moved = count;
    if (!in.isEmpty()) {
        request.body.append(in.constData(), count);
        in.remove(count);
    } else {
        const qsizetype old = request.body.size();
        request.body.resize(old + count);
        const qint64 got = socket->read(request.body.data() + old, count);
        moved = std::max<qint64>(got, 0);
        request.body.resize(old + moved);
    }
    if (moved <= 0)
        return false;
    creditBody(moved);
    if (request.body.size() == bodyLength)
        state = State::Ready;
    return true;
}

bool HttpConnection::readChunkSize()
{
    if (fill(ChunkLineLimit + 2) < 0) {
        fail(503, ConnectionBudget::BusyReason);
        return false;
    }
    bool tooLong = false;
    const QByteArray line = takeLine(ChunkLineLimit, tooLong);
    if (tooLong) {
        fail(400, QStringLiteral("Malformed chunk"));
        return false;
    }
    if (line.isNull())
        return false;
    // Chunk extensions are read past.
    chunkRemaining = HttpMessage::parseChunkSize(line);
    if (chunkRemaining < 0) {
        fail(400, QStringLiteral("Malformed chunk"));
        return false;
    }
    if (request.body.size() + chunkRemaining > limits().maxBodyBytes) {
        fail(413, QStringLiteral("The request body is too large"));
        return false;
    }
    state = chunkRemaining > 0 ? State::ChunkData : State::Trailer;
    return true;
}

bool HttpConnection::readChunkData()
{
    // The chunk counts as the body's whole length while it is read.
    bodyLength = request.body.size() + chunkRemaining;
    const qsizetype before = request.body.size();
    if (!readBody())
        return false;
    chunkRemaining -= request.body.size() - before;
    if (chunkRemaining == 0)
        state = State::ChunkEnd;
    else
        state = State::ChunkData;
    return true;
}

bool HttpConnection::readChunkEnd()
{
    if (fill(2) < 0) {
        fail(503, ConnectionBudget::BusyReason);
        return false;
    }
    bool tooLong = false;
    const QByteArray line = takeLine(2, tooLong);
    if (tooLong || (!line.isNull() && !line.isEmpty())) {
        fail(400, QStringLiteral("Malformed chunk"));
        return false;
    }
    if (line.isNull())
        return false;
    state = State::ChunkSize;
    return true;
}

bool HttpConnection::readTrailer()
{
    if (fill(limits().maxHeaderBytes + 2) < 0) {
        fail(503, ConnectionBudget::BusyReason);
        return false;
    }
    for (;;) {
        bool tooLong = false;
        const QByteArray line = takeLine(limits().maxHeaderBytes, tooLong);
        if (tooLong) {
            fail(431, QStringLiteral("The request headers are too large"));
            return false;
        }
        if (line.isNull())
            return false;
        // Trailer fields are read past; the reply depends on none.
        if (line.isEmpty()) {
            state = State::Ready;
            return true;
        }
    }
}

bool HttpConnection::wantsClose() const
{
    if (request.headerHasToken("Connection", "close"))
        return true;
    // No other protocol is spoken on this connection after the reply.
    if (request.headerHasToken("Connection", "upgrade"))
        return true;
    return request.minorVersion == 0 && !request.headerHasToken("Connection", "keep-alive");
}

void HttpConnection::dispatch()
{
    stopTimer();
    const bool close = wantsClose();
    // An HTTP/1.0 client keeps the connection only when the reply says so.
    const QByteArray connection =
        close ? QByteArray("close")
              : request.minorVersion == 0 ? QByteArray("keep-alive") : QByteArray();
    // Without room for even a small reply the request is not run: whatever it would
    // answer could not be held.
    if (!budget->hasRoomFor(SmallReply, host)) {
        fail(503, ConnectionBudget::BusyReason);
        return;
    }
    const QPointer<HttpConnection> alive(this);
    // Held after the request: what was read and not taken apart, and what the socket read
    // ahead (nothing, unbuffered; what waits in the kernel counts as not received yet).
    request.receivedUs =
        ArrivalClock::arrivalUs(socket, in.size() + socket->QIODevice::bytesAvailable());
    handling = true;
    HttpReply reply = *handler ? (*handler)(request)
                               : HttpMessage::errorReply(404, QStringLiteral("Not found"));
    if (!alive)
        return;
    handling = false;

    request = HttpRequest();
    request.peer = socket->peerAddress();
    dropAccount(held);
    dropHead();
    if (lostWhileHandling) {
        // Nothing more is read or answered; the connection goes.
        state = State::Closing;
        end();
        return;
    }
    if (reply.held) {
        state = State::Waiting;
        reply.held->deliver = [alive, connection, close](HttpReply later) {
            if (!alive || alive->state != State::Waiting)
                return;
            alive->answer(std::move(later), connection, close);
            // Requests that came meanwhile were left unread.
            if (alive)
                alive->readMore();
        };
        if (inputEnded)
            giveUpHeldReply();
        return;
    }
    answer(std::move(reply), connection, close);
}

void HttpConnection::answer(HttpReply reply, const QByteArray& connection, bool close)
{
    // A large reply is refused rather than held past the budget; it is counted once, as
    // it waits to be written.
    if (reply.body.size() > SmallReply && !budget->hasRoomFor(reply.body.size(), host))
        reply = HttpMessage::errorReply(503, ConnectionBudget::BusyReason);
    send(std::move(reply), connection);
    if (state == State::Closing)
        return;
    // A reply that ends the connection is timed as any other while it goes out.
    lastReply = lastReply || close;
    state = State::Idle;
    startIdle();
}

void HttpConnection::giveUpHeldReply()
{
    // A client's end of input is all this side sees of a client that hung up, and of one
    // that only ended its side. Nothing of the held reply is owed yet: the command runs on
    // and its answer goes nowhere, so a client that has gone holds nothing more; replies
    // already given go out whole.
    lastReply = true;
    state = State::Idle;
    startIdle();
}

void HttpConnection::startIdle()
{
    // The idle time a kept-alive connection announces runs from when the client has
    // taken the last reply, which may wait in the kernel's queue long after leaving
    // ours; till then every sweep looks how the client takes it. After the last reply
    // the connection ends once the client has taken it all, timed the same way, not once
    // the kernel has it: the kernel would go on sending it after the close, to a client
    // that may take nothing, with the connection no longer counted against its host.
    const qint64 now = clock->elapsed();
    noteTaken(now);
    if (!replyLeaving()) {
        replyTaken();
        return;
    }
    leaving = true;
    if (lastReply && !file && socket->bytesToWrite() == 0)
        LingeringClose::endSending(socket);
    deadline = now;
}

void HttpConnection::replyTaken()
{
    if (lastReply)
        beginClosing();
    else
        restartTimer(limits().idleTimeoutMs);
}

void HttpConnection::noteTaken(qint64 now)
{
    // What the client took is what left the kernel's queue (where the system does not
    // tell, what went into it), not what the socket handed to the kernel. What was handed
    // is counted from what was written, since a write the kernel takes at once is not
    // told by the socket.
    const qint64 inKernel = SocketQueue::unsentBytes(socket->socketDescriptor());
    const qint64 takenNow = written - socket->bytesToWrite() - inKernel;
    const qint64 taken = std::max<qint64>(0, takenNow - takenBefore);
    takenBefore = std::max(takenBefore, takenNow);
    kernelQueued = inKernel;
    if (SocketQueue::tells() && inKernel == 0) {
        // The client has taken all it was given: if more is to come, it waits for this
        // side, which a held thread or a slow disk may keep from writing for seconds.
        lastTaken = now;
        return;
    }
    // Each byte taken keeps the client as active as the time it takes at the slowest rate
    // allowed, never past now: a client that takes a reply slowly but steadily keeps its
    // connection, one that stops or trickles is let go an idle time after it fell behind.
    if (taken > 0)
        lastTaken = std::min(
            now, lastTaken + taken * 1000 / std::max<qint64>(1, limits().minBodyBytesPerSecond));
}

bool HttpConnection::replyLeaving() const
{
    return file || socket->bytesToWrite() > 0 || kernelQueued > 0;
}

void HttpConnection::send(HttpReply reply, const QByteArray& connection)
{
    // What the reply says of the connection is what happens to it.
    bool told = false;
    for (qsizetype i = reply.headers.size() - 1; i >= 0 && !connection.isEmpty(); --i) {
        HttpHeader& header = reply.headers[i];
        if (header.first.compare("Keep-Alive", Qt::CaseInsensitive) == 0
            && connection == "close") {
            reply.headers.removeAt(i);
        } else if (header.first.compare("Connection", Qt::CaseInsensitive) == 0) {
            header.second = connection;
            told = true;
        }
    }
    if (!told && !connection.isEmpty())
        reply.headers.append(HttpHeader{"Connection", connection});
    // A reply is timed from now only if the client has taken all before it: one that asks
    // again without taking what it was given stays timed from where it fell behind, or each
    // request would keep a client that takes nothing.
    const qint64 now = clock->elapsed();
    noteTaken(now);
    if (!replyLeaving())
        lastTaken = now;
    // A small reply leaves in one segment, its head put in front of the body (in the
    // room made for it, if any); a large body is written apart, so the socket shares
    // it instead of copying it.
    QByteArray head = HttpMessage::head(reply);
    if (reply.body.size() <= SmallReply) {
        reply.body.prepend(head);
        if (!put(reply.body))
            return;
    } else if (!put(head) || !put(reply.body)) {
        return;
    }
    if (reply.fileBytes > 0) {
        file = std::make_unique<QFile>(reply.file);
        fileLeft = reply.fileBytes;
        if (!file->open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Cannot send" << reply.file << file->errorString();
            file.reset();
            LingeringClose::letGo(socket, true);
            return;
        }
        sendFile();
        return;
    }
    // Sent now as far as the kernel takes it, rather than a piece per turn of the event
    // loop.
    flushing = true;
    socket->flush();
    flushing = false;
    budget->countBacklog(socket);
}

bool HttpConnection::put(QByteArrayView bytes)
{
    return wrote(socket->write(bytes.data(), bytes.size()));
}

bool HttpConnection::put(const QByteArray& bytes)
{
    // The socket keeps a share of the array rather than a copy.
    return wrote(socket->write(bytes));
}

bool HttpConnection::wrote(qint64 bytes)
{
    if (bytes >= 0) {
        written += bytes;
        return true;
    }
    // A write straight to the kernel that meets a reset closes the socket's descriptor and
    // says so by no signal: nothing more of the reply goes, and the connection ends here,
    // with nothing more read or written.
    file.reset();
    LingeringClose::letGo(socket, true);
    state = State::Closing;
    return false;
}

void HttpConnection::sendFile()
{
    // The socket writes what it holds from the event loop, and asks for more then.
    while (file && socket->bytesToWrite() < FileLowWater) {
        if (filePiece.size() < FilePiece)
            filePiece.resize(FilePiece);
        const qint64 got = file->read(filePiece.data(), std::min(fileLeft, FilePiece));
        if (got <= 0) {
            // The file shrank: the length the reply announced cannot be kept.
            qWarning().noquote() << "Cannot send all of" << file->fileName()
                                 << file->errorString();
            file.reset();
            LingeringClose::letGo(socket, true);
            return;
        }
        if (!put(QByteArrayView(filePiece.constData(), got)))
            return;
        fileLeft -= got;
        if (fileLeft == 0)
            file.reset();
    }
    budget->countBacklog(socket);
}

void HttpConnection::fail(int status, const QString& error)
{
    stopTimer();
    send(HttpMessage::errorReply(status, error), "close");
    beginClosing();
}

void HttpConnection::beginClosing()
{
    state = State::Closing;
    stopTimer();
    // A file cut short by a time-out is not read on.
    file.reset();
    dropAccount(held);
    in.clear();
    request = HttpRequest();
    dropHead();
    // A client that reads nothing more keeps no descriptor for long; one let go under a
    // failed write holds none.
    if (socket->isOpen())
        LingeringClose::start(socket, limits().requestTimeoutMs);
}

void HttpConnection::onTimeout()
{
    switch (state) {
    case State::Idle:
        if (leaving) {
            const qint64 now = clock->elapsed();
            noteTaken(now);
            if (!replyLeaving()) {
                replyTaken();
                return;
            }
            if (now - lastTaken < limits().idleTimeoutMs) {
                deadline = now;
                return;
            }
        } else if (SocketQueue::unreadBytes(socket->socketDescriptor()) > 0) {
            // The client has sent its next request, which this thread, held by other
            // work, has not read yet: the client is not idle, the server is late.
            restartTimer(limits().requestTimeoutMs);
            scheduleRead();
            return;
        }
        // A client let go for not taking its reply gets none of the rest, also not what
        // the kernel holds.
        if (replyLeaving())
            LingeringClose::letGo(socket, true);
        else
            beginClosing();
        return;
    case State::Closing:
        return;
    default:
        fail(408, QStringLiteral("The request did not arrive in time"));
        return;
    }
}

void HttpConnection::onDisconnected()
{
    stopTimer();
    if (handling) {
        lostWhileHandling = true;
        return;
    }
    end();
}

void HttpConnection::end()
{
    // A connection that ends under its first read, in the constructor (a client that reset
    // right after its request), is told from the event loop: its owner cannot have heard
    // it yet, and would keep it for good.
    if (constructed)
        emit closed();
    else
        QMetaObject::invokeMethod(this, &HttpConnection::closed, Qt::QueuedConnection);
}
