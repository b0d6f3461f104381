#pragma once

#include "core/server/CountedBuffer.h"
#include "core/server/HttpMessage.h"
#include "core/server/ServerLimits.h"
#include "core/server/WebSocketFrame.h"
#include "core/threads/QueuedOnce.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>

class ConnectionBudget;
class QAbstractSocket;

// One WebSocket connection of the command server, from the opening handshake to
// the close, within the limits: the handshake, every frame and every message must
// arrive in time, the handshake, a message in progress and the replies not yet
// sent count against the server's budget, a client that neither sends nor takes its replies for
// the idle time is pinged and let go only when it does not answer, and a client that
// does not read its replies is not read either (and closed when it stays so).
class WebSocketConnection : public QObject
{
    Q_OBJECT
public:
    // Empty when the handshake may be served; otherwise why it is refused (403).
    using OriginCheck = std::function<QString(const HttpRequest&)>;

    // At most this many frames are taken from one connection per turn of the
    // event loop, so that a flood from one client does not hold up the others.
    static constexpr int FramesPerTurn = 16;

    // Takes the socket as its child. `budget`, `clock` and `originCheck` belong to
    // the server, which outlives its connections.
    WebSocketConnection(QAbstractSocket* socket, ConnectionBudget* budget,
                        const QElapsedTimer* clock, const OriginCheck* originCheck,
                        QObject* parent = nullptr);
    ~WebSocketConnection() override;

    bool isOpen() const { return state == State::Open; }
    QHostAddress peerAddress() const { return peer; }
    // A client on this machine, which may use the budget's reserve.
    bool isLoopback() const { return host.loopback; }
    quint16 peerPort() const { return port; }
    // The peer's host as the budget counts hosts.
    const ConnectionBudget::Host& budgetHost() const { return host; }
    qint64 bytesToWrite() const;
    qint64 heldBytes() const { return held + in.counted(); }

    void sendText(const QString& text);
    // A text message already in UTF-8.
    void sendUtf8(const QByteArray& text);
    void sendBinary(const QByteArray& bytes);
    // Sends a close frame and lets the connection go once it has left.
    void close(quint16 code, const QString& reason = QString());

    // Messages of this connection that the server has taken and not yet run;
    // reading waits while there are `limit` of them.
    void setWaitingMessages(int count, int limit);
    // Acts on a time-out whose moment (on the server's clock) has come.
    void checkDeadline(qint64 now);

signals:
    void opened();
    // A whole text message, with when it arrived (milliseconds since the epoch).
    void textMessage(const QString& text, qint64 arrivedUs);
    // The socket has gone; the connection may be deleted.
    void closed();

private:
    // Draining: a frame broke the rules after messages the server has not run yet;
    // nothing more is read, and the close follows their replies.
    enum class State { Handshake, Open, Draining, Closing };

    void readMore();
    void scheduleRead();
    bool readHandshake();
    // The complete head of the handshake, parsed; false when it is refused.
    bool parseHandshake(qsizetype headSize, HttpRequest& request);
    // One frame or part of one; false when nothing more can be done now.
    bool readFrame();
    bool readPayload();
    void finishMessage();
    void handleControl(quint8 opcode, const QByteArray& payload);
    // Sends a frame of which `counted` payload bytes are already in the budget;
    // false when the budget has no room for the rest and the connection fails.
    bool write(quint8 opcode, const QByteArray& payload, qint64 counted = 0);
    bool write(quint8 opcode, const QByteArrayList& payload, qint64 counted);
    void onBytesWritten(qint64 bytes);
    // Moves the client's last activity on by what it has taken since the last look.
    void noteTaken(qint64 now);
    void releaseWritten(qint64 stillQueued);
    void fail(quint16 code, const QString& reason);
    void refuseHandshake(HttpReply reply);
    void beginClosing();
    void dropMessage();
    void giveBackHeld();
    bool mayRead() const;
    const ServerLimits& limits() const;

    QAbstractSocket* socket;
    ConnectionBudget* budget;
    const QElapsedTimer* clock;
    const OriginCheck* originCheck;
    QHostAddress peer;
    ConnectionBudget::Host host;
    quint16 port = 0;
    State state = State::Handshake;
    // What has come and is not yet taken apart: the handshake, then frames.
    CountedBuffer in;
    // How far the handshake's head has been read through, in whole lines.
    qsizetype headScanned = 0;
    int headLines = 0;
    qint64 headerBytes = 0;
    // The frame being read, once its header is whole.
    bool inFrame = false;
    WebSocketFrame::Header frame;
    quint64 frameRead = 0;
    quint64 framesFinished = 0;
    QByteArray control;
    // The data message being put together from its frames, and its kind: a text whole,
    // a binary message in pieces (those filled, and the last in `message`).
    QByteArray message;
    QByteArrayList pieces;
    qint64 gathered = 0;
    quint8 messageOpcode = 0;
    WebSocketFrame::Utf8State utf8;
    // Bytes of the handshake or of the message in the budget, and of replies that
    // the socket still holds.
    qint64 held = 0;
    qint64 writeHeld = 0;
    // Deadlines on the server's clock; -1 for none. While draining, messageDeadline
    // bounds the wait for the server's replies.
    qint64 handshakeDeadline = -1;
    qint64 frameDeadline = -1;
    qint64 messageDeadline = -1;
    // When the replies went over the write backlog, -1 while they are under it.
    qint64 backlogSince = -1;
    // The kernel's queue to the client at the last look, and what the socket has handed
    // to the kernel since. The client takes replies from that queue; the socket hears of
    // it only once much of the queue is free, long after on a slow link.
    qint64 kernelQueued = 0;
    qint64 handedSince = 0;
    // When the pong to the server's ping must have come, or -1 while none is asked.
    qint64 pongDeadline = -1;
    // The client's last activity: its last whole message, its last answer to a ping, when
    // it was seen to have taken its replies whole, or as far as it kept up with taking
    // them at the slowest rate allowed. Both the stall and the idle rule count from it.
    qint64 lastActive = 0;
    // A reply not yet taken whole, in the socket or the kernel.
    bool replyPending = false;
    quint16 drainCode = 0;
    QString drainReason;
    int waiting = 0;
    int waitingLimit = 1;
    QueuedOnce reads{this, [this]() { readMore(); }};
};
