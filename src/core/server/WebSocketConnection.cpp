#include "core/server/WebSocketConnection.h"

#include "core/server/ConnectionBudget.h"
#include "core/server/LingeringClose.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

namespace {

// The socket holds at most this much unread; the kernel holds the rest back.
constexpr qint64 SocketReadBuffer = 64 * 1024;
// Request line, spaces and line ends around the target and the header lines.
constexpr qint64 HeadSlack = 64;
// A frame header is at most 14 bytes.
constexpr qint64 FrameHeaderBytes = 14;

} // namespace

WebSocketConnection::WebSocketConnection(QTcpSocket* socketOf, ConnectionBudget* budgetOf,
                                         const QElapsedTimer* clockOf,
                                         const OriginCheck* originCheckOf, QObject* parent)
    : QObject(parent), socket(socketOf), budget(budgetOf), clock(clockOf),
      originCheck(originCheckOf), peer(socketOf->peerAddress()), port(socketOf->peerPort())
{
    socket->setParent(this);
    socket->setReadBufferSize(SocketReadBuffer);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    lastHeard = clock->elapsed();
    handshakeDeadline = lastHeard + std::max(1, limits().requestTimeoutMs);
    connect(socket, &QIODevice::readyRead, this, &WebSocketConnection::readMore);
    connect(socket, &QIODevice::bytesWritten, this, [this]() {
        if (socket->bytesToWrite() <= limits().maxWriteBacklogBytes) {
            backlogSince = -1;
            if (mayRead() && (socket->bytesAvailable() > 0 || !in.isEmpty()))
                scheduleRead();
        }
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this]() {
        dropMessage();
        emit closed();
    });
    if (socket->bytesAvailable() > 0)
        scheduleRead();
}

WebSocketConnection::~WebSocketConnection()
{
    dropMessage();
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
    return state != State::Closing && waiting < waitingLimit
           && socket->bytesToWrite() <= limits().maxWriteBacklogBytes;
}

void WebSocketConnection::setWaitingMessages(int count, int limit)
{
    const bool wasBlocked = !mayRead();
    waiting = count;
    waitingLimit = std::max(1, limit);
    if (wasBlocked && mayRead() && (socket->bytesAvailable() > 0 || !in.isEmpty()))
        scheduleRead();
}

void WebSocketConnection::scheduleRead()
{
    if (readScheduled)
        return;
    readScheduled = true;
    // From the event loop, after the other clients had their turn.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            readScheduled = false;
            readMore();
        },
        Qt::QueuedConnection);
}

void WebSocketConnection::readMore()
{
    const QPointer<WebSocketConnection> alive(this);
    if (state == State::Handshake) {
        if (!readHandshake() || !alive)
            return;
    }
    int frames = 0;
    while (alive && mayRead() && state == State::Open) {
        if (frames >= FramesPerTurn) {
            scheduleRead();
            return;
        }
        if (in.size() < SocketReadBuffer && socket->bytesAvailable() > 0) {
            const qsizetype old = in.size();
            in.resize(SocketReadBuffer);
            const qint64 got = socket->read(in.data() + old, SocketReadBuffer - old);
            in.resize(old + std::max<qint64>(got, 0));
            if (got > 0) {
                lastHeard = clock->elapsed();
                pingSent = -1;
            }
        }
        const bool wasInFrame = inFrame;
        if (!readFrame())
            return;
        if (wasInFrame && !inFrame)
            ++frames;
    }
}

bool WebSocketConnection::readHandshake()
{
    const qint64 limit = limits().maxUrlBytes + limits().maxHeaderBytes + HeadSlack;
    const qint64 count = std::min(socket->bytesAvailable(), limit + 4 - in.size());
    if (count > 0)
        in.append(socket->read(count));
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) {
        if (in.size() > limit)
            refuseHandshake(HttpMessage::errorReply(
                431, QStringLiteral("The request headers are too large")));
        return false;
    }
    HttpRequest request;
    request.peer = peer;
    const QList<QByteArray> lines = in.left(end).split('\n');
    in.remove(0, end + 4);
    bool ok = !lines.isEmpty();
    for (qsizetype i = 0; ok && i < lines.size(); ++i) {
        QByteArrayView line(lines[i]);
        if (line.endsWith('\r'))
            line.chop(1);
        ok = i == 0 ? HttpMessage::parseRequestLine(line, request)
                    : HttpMessage::parseHeaderLine(line, request);
    }
    if (!ok) {
        refuseHandshake(HttpMessage::errorReply(
            400, QStringLiteral("Not a valid WebSocket handshake")));
        return false;
    }
    if (originCheck && *originCheck && !(*originCheck)(request)) {
        refuseHandshake(HttpMessage::errorReply(403, HttpMessage::OriginRefused));
        return false;
    }
    const HttpReply reply = WebSocketFrame::handshakeReply(request);
    if (reply.status != 101) {
        refuseHandshake(reply);
        return false;
    }
    socket->write(HttpMessage::head(reply));
    state = State::Open;
    handshakeDeadline = -1;
    lastHeard = clock->elapsed();
    emit opened();
    return true;
}

bool WebSocketConnection::readFrame()
{
    using namespace WebSocketFrame;
    if (!inFrame) {
        // Text messages are held to the smaller command size just below.
        const quint64 maxLength = quint64(std::max(limits().maxBodyBytes, limits().maxCommandBytes));
        quint16 code = 0;
        switch (parseHeader(in, maxLength, frame, code)) {
        case Result::Incomplete:
            if (!in.isEmpty() && messageDeadline < 0)
                messageDeadline = clock->elapsed() + limits().requestTimeoutMs;
            return false;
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
            const quint64 total = quint64(message.size()) + frame.length;
            const quint64 cap = quint64((continuation ? messageOpcode : frame.opcode) == Text
                                            ? limits().maxCommandBytes
                                            : limits().maxBodyBytes);
            if (total > cap) {
                fail(TooBig, QStringLiteral("Message too large"));
                return false;
            }
            if (!continuation) {
                messageOpcode = frame.opcode;
                messageDeadline = clock->elapsed() + limits().requestTimeoutMs;
            }
        }
        in.remove(0, frame.size);
        inFrame = true;
        frameRead = 0;
        control.clear();
    }

    const bool isControl = frame.opcode & 0x08;
    const quint64 need = frame.length - frameRead;
    const qint64 count = qint64(std::min<quint64>(need, quint64(in.size())));
    if (count > 0) {
        if (isControl) {
            control.append(in.constData(), count);
            unmask(control.data() + frameRead, count, frame.mask, frameRead);
        } else {
            // What a client sends counts against the server's budget until it is run.
            if (!budget->takeBytes(count)) {
                fail(TryAgainLater, QStringLiteral("The server is busy; try again later"));
                return false;
            }
            held += count;
            // However it is split and paced, a message has a deadline that grows only
            // with what has arrived of it, at the slowest rate allowed.
            messageDeadline +=
                count * 1000 / std::max<qint64>(1, limits().minBodyBytesPerSecond);
            const qsizetype old = message.size();
            // Grown by doubling, never past what the frame announced.
            if (message.capacity() < old + count)
                message.reserve(std::max<qsizetype>(
                    old + count, std::min<qsizetype>(2 * old, old + qsizetype(need))));
            message.append(in.constData(), count);
            unmask(message.data() + old, count, frame.mask, frameRead);
        }
        in.remove(0, count);
        frameRead += quint64(count);
    }
    if (frameRead < frame.length) {
        // More is on its way unless the socket has nothing more.
        return socket->bytesAvailable() > 0;
    }
    inFrame = false;
    if (isControl) {
        // A control frame between messages leaves none under way.
        if (messageOpcode == 0)
            messageDeadline = -1;
        handleControl(frame.opcode, control);
        return state == State::Open;
    }
    if (frame.fin)
        finishMessage();
    else if (in.isEmpty() && socket->bytesAvailable() <= 0)
        return false;
    return state == State::Open;
}

void WebSocketConnection::finishMessage()
{
    const QByteArray whole = std::exchange(message, QByteArray());
    const quint8 opcode = std::exchange(messageOpcode, quint8(0));
    messageDeadline = -1;
    budget->giveBytes(held);
    held = 0;
    if (opcode == WebSocketFrame::Binary) {
        // Bytes carry no commands: they come back as they came.
        sendBinary(whole);
        return;
    }
    if (!WebSocketFrame::isUtf8(whole)) {
        fail(WebSocketFrame::InvalidData, QStringLiteral("Text is not UTF-8"));
        return;
    }
    emit textMessage(QString::fromUtf8(whole), QDateTime::currentMSecsSinceEpoch());
}

void WebSocketConnection::handleControl(quint8 opcode, const QByteArray& payload)
{
    using namespace WebSocketFrame;
    switch (opcode) {
    case Ping:
        write(encode(Pong, payload));
        return;
    case Pong:
        return;
    case Close: {
        if (!validClosePayload(payload)) {
            fail(ProtocolError, QStringLiteral("Invalid close frame"));
            return;
        }
        // The close is answered with the client's own code.
        write(encode(Close, payload.left(2)));
        beginClosing();
        return;
    }
    default:
        return;
    }
}

void WebSocketConnection::write(const QByteArray& frame)
{
    if (state == State::Closing || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(frame);
    if (socket->bytesToWrite() > limits().maxWriteBacklogBytes && backlogSince < 0)
        backlogSince = clock->elapsed();
}

void WebSocketConnection::sendText(const QString& text)
{
    write(WebSocketFrame::encode(WebSocketFrame::Text, text.toUtf8()));
}

void WebSocketConnection::sendBinary(const QByteArray& bytes)
{
    write(WebSocketFrame::encode(WebSocketFrame::Binary, bytes));
}

void WebSocketConnection::close(quint16 code, const QString& reason)
{
    if (state == State::Handshake) {
        socket->abort();
        return;
    }
    write(WebSocketFrame::encodeClose(code, reason.toUtf8()));
    beginClosing();
}

void WebSocketConnection::fail(quint16 code, const QString& reason)
{
    close(code, reason);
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
    handshakeDeadline = messageDeadline = pingSent = backlogSince = -1;
    dropMessage();
    in.clear();
    LingeringClose::start(socket, limits().requestTimeoutMs);
}

void WebSocketConnection::dropMessage()
{
    message = QByteArray();
    messageOpcode = 0;
    inFrame = false;
    budget->giveBytes(held);
    held = 0;
}

void WebSocketConnection::checkDeadline(qint64 now)
{
    if (state == State::Closing)
        return;
    if (handshakeDeadline >= 0 && now >= handshakeDeadline) {
        socket->abort();
        return;
    }
    if (state != State::Open)
        return;
    // Replies the client does not take: it is let go before they pile up further.
    if (backlogSince >= 0 && now - backlogSince >= limits().writeStallTimeoutMs) {
        socket->abort();
        return;
    }
    if (messageDeadline >= 0 && now >= messageDeadline) {
        fail(WebSocketFrame::PolicyViolation,
             QStringLiteral("The message did not arrive in time"));
        return;
    }
    if (pingSent >= 0) {
        if (now - pingSent >= limits().requestTimeoutMs)
            socket->abort();
        return;
    }
    if (now - lastHeard >= limits().idleTimeoutMs) {
        // An idle client is asked whether it is still there.
        pingSent = now;
        write(WebSocketFrame::encode(WebSocketFrame::Ping, {}));
    }
}
