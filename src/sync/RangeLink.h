#pragma once

#include "sync/PeerAnswerHead.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTcpSocket;

// Buffers for the bodies of answers, kept by the pulling side from one fetch to the next:
// a body goes into one used before once whoever took its last body let it go, so a long
// pull writes over the same pages again instead of fresh ones mapped for every range.
// Used by one thread; the bodies handed on may be let go on any.
class RangeBodies
{
public:
    // An array of `size` bytes to fill, its content undefined; kept() once filled.
    QByteArray take(qsizetype size);
    // The filled body, shared with whoever it goes to: free again once they let it go.
    void kept(const QByteArray& body);

private:
    // A few of the largest ranges a peer sends: what one pull has on its way at once.
    static constexpr std::size_t MaxKept = 12;
    static constexpr qsizetype MaxKeptBytes = qsizetype(2) << 20;
    std::vector<QByteArray> buffers;
};

// One kept-alive connection to a peer's command server on which ranges of a
// file are asked one after another; the answers come back in the order asked.
// The link keeps the lifetime rules of its socket: it owns it, never deletes it
// inside one of the socket's own signals (a closed socket waits until release()
// or the link's end), and of each socket's end its owner hears exactly once,
// through `failed` or `lost`, unless the owner closed it.
class RangeLink
{
public:
    using Range = std::pair<qint64, qint64>;

    enum Fault {
        // A status other than 200: the peer will not give that range.
        Refused,
        // An answer framed otherwise than by its length; another reader may take it.
        Unframed,
        // A malformed or oversized head, a body past any range's, or an answer
        // to nothing asked.
        Garbled,
    };

    struct Handlers
    {
        // The connection is up: ranges may be asked.
        std::function<void()> connected;
        // A whole answer of status 200 to the oldest range asked; `raw` when the peer
        // said its body is the bytes as they are, not a JSON text.
        std::function<void(const QByteArray& body, Range range, bool raw)> answered;
        // After the answers that came in one read.
        std::function<void()> drained;
        // The socket is closed: the peer answered in a way that ends the fetch.
        std::function<void(Fault fault)> failed;
        // The socket is closed: the connection ended (`wasUp`) or could not be made.
        // `owed` are the ranges asked and not answered, to be asked elsewhere.
        std::function<void(const QList<Range>& owed, bool wasUp)> lost;
    };

    static constexpr qint64 MaxHeadBytes = 64 * 1024;

    // `bodies`, when given, lends the buffers bodies are read into.
    RangeLink(Handlers handlers, qint64 maxBodyBytes, RangeBodies* bodies = nullptr);
    ~RangeLink();
    RangeLink(const RangeLink&) = delete;
    RangeLink& operator=(const RangeLink&) = delete;

    void open(const QHostAddress& host, quint16 port);
    bool isOpen() const { return socket != nullptr; }
    bool isUp() const { return up; }
    qsizetype owed() const { return asked.size(); }
    // Sends the requests for the ranges, in their order.
    void ask(const QList<Range>& ranges, const QByteArray& requests);
    // Ends the connection without a word to the handlers.
    void close();
    // Deletes the sockets closed before; call outside any socket signal.
    void release();

private:
    void readAvailable();
    // Takes the whole answers from the buffer; false once the socket is closed.
    bool takeAnswers();
    void onDisconnected();
    // Closes the socket and tells the owner why, once.
    void fail(Fault fault);
    void lose(bool wasUp);
    // The socket leaves, silenced, for the retired list; gives what it owed.
    QList<Range> shut();
    // Hands the whole body to the owner; false once the socket is closed.
    bool deliver();
    // The current answer's body gets a buffer of its own.
    void startBody();

    Handlers handlers;
    qint64 maxBodyBytes;
    std::unique_ptr<QTcpSocket> socket;
    std::vector<std::unique_ptr<QTcpSocket>> retired;
    QList<Range> asked;
    // Heads, and bytes that came with them; small: bodies are read into their own.
    QByteArray in;
    RangeBodies* bodies;
    // The current body, and its bytes read so far.
    QByteArray body;
    qsizetype bodyHave = 0;
    PeerAnswerHead head;
    // The size of the current answer's head once it is read, else -1.
    qsizetype headLength = -1;
    bool up = false;
};
