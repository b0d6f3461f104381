#include "core/server/WebSocketConnection.h"

#include "core/server/ConnectionBudget.h"
#include "core/platform/ArrivalClock.h"
#include "core/platform/SocketQueue.h"
#include "core/server/LingeringClose.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QVariant>

#include <algorithm>

namespace {

// The socket holds at most this much unread; the kernel holds the rest back.
constexpr qint64 SocketReadBuffer = 64 * 1024;
// Method, version, spaces and line end around the target of the request line.
constexpr qint64 RequestLineSlack = 64;
// A binary message is held in pieces of at most this size, so that a long one is never
// copied whole to grow; a piece, like a text, starts small and doubles as bytes arrive, its
// spare room counted, so that a frame that announces much and sends little holds little.
constexpr qint64 MessagePieceBytes = 1024 * 1024;
constexpr qint64 FirstMessageBytes = 4096;


} // namespace

WebSocketConnection::WebSocketConnection(QAbstractSocket* socketOf,
                                         ConnectionBudget* budgetOf,
                                         const QElapsedTimer* clockOf,
                                         const OriginCheck* originCheckOf, QObject* parent)
    : QObject(parent), socket(socketOf), budget(budgetOf), clock(clockOf),
      originCheck(originCheckOf), peer(socketOf->peerAddress()),
      host(budgetOf->hostOf(peer)), port(socketOf->peerPort()), in(budgetOf, host)
{
    socket->setParent(this);
    socket->setReadBufferSize(SocketReadBuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    ArrivalClock::watch(socket);
    lastActive = clock->elapsed();
    handshakeDeadline = lastActive + std::max(1, limits().requestTimeoutMs);
    connect(socket, &QIODevice::readyRead, this, &WebSocketConnection::readMore);
    connect(socket, &QIODevice::bytesWritten, this, &WebSocketConnection::onBytesWritten);
    connect(socket, &QAbstractSocket::disconnected, this, [this]() {
        dropMessage();
        releaseWritten(0);
        emit closed();
    });
    if (socket->bytesAvailable() > 0)
        scheduleRead();
}

WebSocketConnection::~WebSocketConnection()
{
    dropMessage();
    releaseWritten(0);
}

const ServerLimits& WebSocketConnection::limits() const
{
    return budget->limits();
}

qint64 WebSocketConnection::bytesToWrite() const
{
    return socket->bytesToWrite();
}

bool WebSocketConnection::mayRead() const
{
    return state == State::Open && waiting < waitingLimit
           && socket->bytesToWrite() <= limits().maxWriteBacklogBytes;
}

void WebSocketConnection::setWaitingMessages(int count, int limit)
{
    const bool wasBlocked = !mayRead();
    waiting = count;
    waitingLimit = std::max(1, limit);
    if (state == State::Draining && waiting <= 0) {
        close(drainCode, drainReason);
        return;
    }
    if (wasBlocked && mayRead() && (socket->bytesAvailable() > 0 || !in.isEmpty()))
        scheduleRead();
}

void WebSocketConnection::scheduleRead()
{
    reads.request();
}

void WebSocketConnection::readMore()
{
    const QPointer<WebSocketConnection> alive(this);
    if (state == State::Handshake) {
        if (!readHandshake() || !alive)
            return;
    }
    const quint64 firstFrame = framesFinished;
    while (alive && mayRead()) {
        if (framesFinished - firstFrame >= quint64(FramesPerTurn)) {
            scheduleRead();
            return;
        }
        if (in.size() < SocketReadBuffer
            && in.readFrom(socket, SocketReadBuffer - in.size(), SocketReadBuffer) < 0) {
            fail(WebSocketFrame::TryAgainLater, ConnectionBudget::BusyReason);
            return;
        }
        if (!readFrame())
            return;
    }
}

bool WebSocketConnection::readHandshake()
{
    // Held to the sizes of an HTTP request's head, and counted while it is read.
    const qint64 lineLimit = limits().maxUrlBytes + RequestLineSlack;
    // Room for the empty line and one byte more, so that a full buffer always breaks a limit.
    const qint64 headLimit = lineLimit + limits().maxHeaderBytes + 4;
    const qsizetype searched = std::max(headScanned, in.size());
    const qint64 got = in.readFrom(socket, headLimit - in.size(), headLimit);
    if (got < 0) {
        refuseHandshake(HttpMessage::errorReply(503, ConnectionBudget::BusyReason));
        return false;
    }
    for (;;) {
        const qsizetype end = in.indexOf('\n', std::max(headScanned, searched));
        const qint64 lineBytes = (end < 0 ? in.size() : end + 1) - headScanned;
        if (headLines == 0 && lineBytes > lineLimit) {
            refuseHandshake(HttpMessage::errorReply(
                414, QStringLiteral("The request target is too long")));
            return false;
        }
        if (headLines > 0 && headerBytes + lineBytes > limits().maxHeaderBytes + 2) {
            refuseHandshake(HttpMessage::errorReply(
                431, QStringLiteral("The request headers are too large")));
            return false;
        }
        if (end < 0) {
            // A long head is read on from what the socket still holds.
            if (got > 0 && socket->bytesAvailable() > 0)
                scheduleRead();
            return false;
        }
        if (end == 0 || in.at(end - 1) != '\r') {
            refuseHandshake(HttpMessage::errorReply(
                400, QStringLiteral("Lines of the handshake must end with CR LF")));
            return false;
        }
        headScanned = end + 1;
        if (headLines > 0)
            headerBytes += lineBytes;
        ++headLines;
        if (lineBytes == 2)
            break;
    }
    HttpRequest request;
    request.peer = peer;
    const bool ok = parseHandshake(headScanned, request);
    in.remove(headScanned);
    if (!ok)
        return false;
    if (originCheck && *originCheck) {
        if (const QString refusal = (*originCheck)(request); !refusal.isEmpty()) {
            refuseHandshake(HttpMessage::errorReply(403, refusal));
            return false;
        }
    }
    const HttpReply reply = WebSocketFrame::handshakeReply(request);
    if (reply.status != 101) {
        refuseHandshake(reply);
        return false;
    }
    socket->write(HttpMessage::head(reply));
    state = State::Open;
    handshakeDeadline = -1;
    lastActive = clock->elapsed();
    emit opened();
    return true;
}

bool WebSocketConnection::parseHandshake(qsizetype headSize, HttpRequest& request)
{
    qsizetype at = 0;
    // Every line ends with CR LF, the last one being empty.
    for (int line = 0; at < headSize - 2; ++line) {
        const qsizetype end = in.indexOf('\n', at);
        const QByteArrayView text(in.constData() + at, end - 1 - at);
        at = end + 1;
        if (!(line == 0 ? HttpMessage::parseRequestLine(text, request)
                        : HttpMessage::parseHeaderLine(text, request))) {
            refuseHandshake(HttpMessage::errorReply(
                400, QStringLiteral("Not a valid WebSocket handshake")));
            return false;
        }
    }
    return true;
}

bool WebSocketConnection::readFrame()
{
    using namespace WebSocketFrame;
    if (!inFrame) {
        if (in.isEmpty())
            return false;
        // Every frame, control frames too, is timed from its first byte.
        if (frameDeadline < 0)
            frameDeadline = clock->elapsed() + limits().requestTimeoutMs;
        // Text messages are held to the smaller command size just below.
        const quint64 maxLength = quint64(std::max(limits().maxBodyBytes, limits().maxCommandBytes));
        quint16 code = 0;
        switch (parseHeader(in.bytes(), maxLength, frame, code)) {
        case Result::Incomplete:
            return socket->bytesAvailable() > 0;
        case Result::Error:
            fail(code, code == TooBig ? QStringLiteral("Message too large")
                                      : QStringLiteral("Protocol error"));
            return false;
        case Result::Frame:
            break;
        }
        const bool isControl = frame.opcode & 0x08;
        if (!isControl) {
            const bool continuation = frame.opcode == Continuation;
            if (continuation != (messageOpcode != 0)) {
                fail(ProtocolError, QStringLiteral("Unexpected frame"));
                return false;
            }
            const quint64 total = quint64(gathered) + frame.length;
            const quint64 cap = quint64((continuation ? messageOpcode : frame.opcode) == Text
                                            ? limits().maxCommandBytes
                                            : limits().maxBodyBytes);
            if (total > cap) {
                fail(TooBig, QStringLiteral("Message too large"));
                return false;
            }
            if (!continuation) {
                messageOpcode = frame.opcode;
                // Timed from its first byte, not restarted by its later frames.
                messageDeadline = frameDeadline;
                utf8 = Utf8State();
            }
        }
        in.remove(frame.size);
        inFrame = true;
        frameRead = 0;
        control.clear();
    }
    if (!readPayload())
        return false;
    if (frameRead < frame.length) {
        // More is on its way unless the socket has nothing more.
        return socket->bytesAvailable() > 0;
    }
    inFrame = false;
    frameDeadline = -1;
    ++framesFinished;
    if (frame.opcode & 0x08) {
        handleControl(frame.opcode, control);
        return state == State::Open;
    }
    if (frame.fin)
        finishMessage();
    else if (in.isEmpty() && socket->bytesAvailable() <= 0)
        return false;
    return state == State::Open;
}

bool WebSocketConnection::readPayload()
{
    using namespace WebSocketFrame;
    const quint64 need = frame.length - frameRead;
    const qint64 count = qint64(std::min<quint64>(need, quint64(in.size())));
    if (count <= 0)
        return true;
    // However it is split and paced, a frame or message has a deadline that grows
    // only with what has arrived of it, at the slowest rate allowed.
    const qint64 grace = count * 1000 / std::max<qint64>(1, limits().minBodyBytesPerSecond);
    frameDeadline += grace;
    if (frame.opcode & 0x08) {
        control.append(in.constData(), count);
        unmask(control.data() + frameRead, count, frame.mask, frameRead);
    } else {
        gathered += count;
        messageDeadline += grace;
        const bool binary = messageOpcode == Binary;
        for (qint64 done = 0; done < count;) {
            if (binary && message.size() >= MessagePieceBytes)
                pieces.append(std::exchange(message, QByteArray()));
            const qsizetype old = message.size();
            const qint64 part =
                binary ? std::min<qint64>(count - done, MessagePieceBytes - old) : count - done;
            const qint64 coming = qint64(need) - done;
            if (message.capacity() < old + part) {
                // Never past what the frame announced, nor a piece's size.
                const qint64 most =
                    binary ? std::min<qint64>(MessagePieceBytes, old + coming) : old + coming;
                const qint64 wanted = std::min(
                    std::max({old + part, 2 * qint64(message.capacity()), FirstMessageBytes}),
                    most);
                // What a client sends counts against the server's budget until it is run,
                // as the arrays that hold it.
                const qint64 growth = wanted - message.capacity();
                if (!budget->takeBytes(growth, host)) {
                    fail(TryAgainLater, ConnectionBudget::BusyReason);
                    return false;
                }
                held += growth;
                message.reserve(wanted);
            }
            message.append(in.constData() + done, part);
            unmask(message.data() + old, part, frame.mask, frameRead + quint64(done));
            // Text that cannot be UTF-8 is refused at once, not when the message ends.
            if (!binary && !utf8.feed(QByteArrayView(message).sliced(old))) {
                fail(InvalidData, QStringLiteral("Text is not UTF-8"));
                return false;
            }
            done += part;
        }
    }
    in.remove(count);
    frameRead += quint64(count);
    return true;
}

void WebSocketConnection::finishMessage()
{
    const QByteArray whole = std::exchange(message, QByteArray());
    QByteArrayList parts = std::exchange(pieces, QByteArrayList());
    const quint8 opcode = std::exchange(messageOpcode, quint8(0));
    gathered = 0;
    messageDeadline = -1;
    lastActive = clock->elapsed();
    pongDeadline = -1;
    if (opcode == WebSocketFrame::Binary) {
        // Bytes carry no commands: they come back as they came, the very pieces they
        // came in, and keep their place in the budget until they are sent.
        parts.append(whole);
        write(WebSocketFrame::Binary, parts, std::exchange(held, 0));
        return;
    }
    giveBackHeld();
    if (!utf8.complete()) {
        fail(WebSocketFrame::InvalidData, QStringLiteral("Text is not UTF-8"));
        return;
    }
    // Stamped when its last byte came, however late the GUI thread got to reading it.
    emit textMessage(QString::fromUtf8(whole),
                     ArrivalClock::arrivalUs(socket, in.size() + socket->bytesAvailable()));
}

void WebSocketConnection::handleControl(quint8 opcode, const QByteArray& payload)
{
    using namespace WebSocketFrame;
    switch (opcode) {
    case Ping:
        write(Pong, payload);
        return;
    case Pong:
        // Any pong answers: a client may answer only the latest of several pings, or
        // send pongs unasked to say it is there.
        if (pongDeadline >= 0) {
            pongDeadline = -1;
            lastActive = clock->elapsed();
        }
        return;
    case Close: {
        if (!validClosePayload(payload)) {
            fail(ProtocolError, QStringLiteral("Invalid close frame"));
            return;
        }
        // The close is answered with the client's own code.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write(encode(Close, payload.left(2)));
        beginClosing();
        return;
    }
    default:
        return;
    }
}

bool WebSocketConnection::write(quint8 opcode, const QByteArray& payload, qint64 counted)
{
    return write(opcode, QByteArrayList{payload}, counted);
}

bool WebSocketConnection::write(quint8 opcode, const QByteArrayList& payload, qint64 counted)
{
    if (state == State::Handshake || state == State::Closing
        || socket->state() != QAbstractSocket::ConnectedState) {
        budget->giveBytes(counted, host);
        return false;
    }
    qint64 length = 0;
    for (const QByteArray& part : payload)
        length += part.size();
    const QByteArray header = WebSocketFrame::encodeHeader(opcode, length);
    const qint64 size = header.size() + length;
    if (size > counted && !budget->takeBytes(size - counted, host)) {
        budget->giveBytes(counted, host);
        fail(WebSocketFrame::TryAgainLater, ConnectionBudget::BusyReason);
        return false;
    }
    // Pieces sent as they came keep their spare room until they have left.
    writeHeld += std::max(size, counted);
    replyPending = replyPending || !(opcode & 0x08);
    socket->write(header);
    // The socket keeps the pieces themselves, no copy.
    for (const QByteArray& part : payload)
        socket->write(part);
    if (socket->bytesToWrite() > limits().maxWriteBacklogBytes && backlogSince < 0)
        backlogSince = clock->elapsed();
    return true;
}

void WebSocketConnection::releaseWritten(qint64 stillQueued)
{
    // The budget keeps what the socket still holds; the close frame is not in it.
    const qint64 sent = writeHeld - std::min(writeHeld, stillQueued);
    writeHeld -= sent;
    budget->giveBytes(sent, host);
}

void WebSocketConnection::onBytesWritten(qint64 bytes)
{
    const qint64 queued = socket->bytesToWrite();
    releaseWritten(queued);
    handedSince += bytes;
    noteTaken(clock->elapsed());
    if (queued > limits().maxWriteBacklogBytes)
        return;
    backlogSince = -1;
    if (mayRead() && (socket->bytesAvailable() > 0 || !in.isEmpty()))
        scheduleRead();
}

void WebSocketConnection::noteTaken(qint64 now)
{
    // What the client took is what left the kernel's queue (where the system does not
    // tell, what went into it), not what the socket handed to the kernel: on a slow link
    // the kernel holds megabytes long after the socket is empty.
    const qint64 inKernel = SocketQueue::unsentBytes(socket->socketDescriptor());
    const qint64 taken = std::max<qint64>(0, kernelQueued + handedSince - inKernel);
    kernelQueued = inKernel;
    handedSince = 0;
    if (replyPending && inKernel == 0 && socket->bytesToWrite() == 0) {
        // A client that took its replies whole was busy until now.
        replyPending = false;
        lastActive = now;
        return;
    }
    // Taking replies at the slowest rate allowed keeps a client as active as sending; a
    // backlog is timed from when it began, whatever the client did before.
    if (taken > 0)
        lastActive = std::min(
            now, std::max(lastActive, backlogSince)
                     + taken * 1000 / std::max<qint64>(1, limits().minBodyBytesPerSecond));
}

void WebSocketConnection::sendText(const QString& text)
{
    write(WebSocketFrame::Text, text.toUtf8());
}

void WebSocketConnection::sendUtf8(const QByteArray& text)
{
    write(WebSocketFrame::Text, text);
}

void WebSocketConnection::sendBinary(const QByteArray& bytes)
{
    write(WebSocketFrame::Binary, bytes);
}

void WebSocketConnection::close(quint16 code, const QString& reason)
{
    if (state == State::Handshake) {
        socket->abort();
        return;
    }
    if (state != State::Closing && socket->state() == QAbstractSocket::ConnectedState)
        socket->write(WebSocketFrame::encodeClose(code, reason.toUtf8()));
    beginClosing();
}

void WebSocketConnection::fail(quint16 code, const QString& reason)
{
    if (state != State::Open || waiting <= 0) {
        close(code, reason);
        return;
    }
    // What came before the fault is run and answered first.
    state = State::Draining;
    drainCode = code;
    drainReason = reason;
    frameDeadline = -1;
    messageDeadline = clock->elapsed() + limits().requestTimeoutMs;
    dropMessage();
    in.clear();
}

void WebSocketConnection::refuseHandshake(HttpReply reply)
{
    bool told = false;
    for (const HttpHeader& header : std::as_const(reply.headers))
        told = told || header.first.compare("Connection", Qt::CaseInsensitive) == 0;
    if (!told)
        reply.headers.append(HttpHeader{"Connection", "close"});
    socket->write(HttpMessage::head(reply) + reply.body);
    beginClosing();
}

void WebSocketConnection::beginClosing()
{
    if (state == State::Closing)
        return;
    state = State::Closing;
    handshakeDeadline = frameDeadline = messageDeadline = backlogSince = pongDeadline = -1;
    dropMessage();
    in.clear();
    LingeringClose::start(socket, limits().requestTimeoutMs);
}

void WebSocketConnection::giveBackHeld()
{
    budget->giveBytes(held, host);
    held = 0;
}

void WebSocketConnection::dropMessage()
{
    message = QByteArray();
    pieces.clear();
    gathered = 0;
    messageOpcode = 0;
    inFrame = false;
    giveBackHeld();
}

void WebSocketConnection::checkDeadline(qint64 now)
{
    if (state == State::Closing)
        return;
    if (handshakeDeadline >= 0 && now >= handshakeDeadline) {
        socket->abort();
        return;
    }
    if (state == State::Handshake)
        return;
    if (state == State::Draining) {
        if (now >= messageDeadline)
            close(drainCode, drainReason);
        return;
    }
    // One look at what the client took, for both rules below: the client's last activity
    // is when it last sent, or how far it kept up with taking its replies.
    noteTaken(now);
    // Replies the client does not take: it is let go before they pile up further.
    if (backlogSince >= 0
        && now >= std::max(backlogSince, lastActive) + limits().writeStallTimeoutMs) {
        LingeringClose::letGo(socket, true);
        return;
    }
    if ((frameDeadline >= 0 && now >= frameDeadline)
        || (messageDeadline >= 0 && now >= messageDeadline)) {
        fail(WebSocketFrame::PolicyViolation,
             QStringLiteral("The message did not arrive in time"));
        return;
    }
    if (frameDeadline >= 0 || messageDeadline >= 0 || waiting > 0)
        return;
    // A quiet client is asked once per idle time whether it is still there; one that
    // answers stays while there is room (a full table closes the longest idle), one
    // that does not, or whose own pings are all it sends, is let go.
    if (pongDeadline >= 0) {
        if (now >= pongDeadline)
            close(WebSocketFrame::GoingAway, QStringLiteral("Idle for too long"));
        return;
    }
    if (now - lastActive >= limits().idleTimeoutMs) {
        pongDeadline = now + limits().requestTimeoutMs;
        write(WebSocketFrame::Ping, QByteArray());
    }
}
