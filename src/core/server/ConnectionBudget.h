#pragma once

#include "core/platform/NeighbourTable.h"
#include "core/server/ServerLimits.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class QTcpSocket;

// Counts the open connections of the command server's listeners, in all and per host, and
// the request and reply bytes they hold, in all and per host, so that one host can take
// neither every connection nor every byte. A host is one computer of this machine's links,
// whatever addresses it uses there; beyond a router, an IPv4 address or an IPv6 network a
// computer may hold whole (see hostKey).
class ConnectionBudget : public QObject
{
    Q_OBJECT
public:
    // Why a request is refused for want of room (503, or 1013 on a WebSocket).
    static inline const QString BusyReason = QStringLiteral("The server is busy; try again later");

    explicit ConnectionBudget(QObject* parent = nullptr);

    // The one home of the server's limits; listeners and connections read them here.
    void setLimits(const ServerLimits& limits) { current = limits; }
    const ServerLimits& limits() const { return current; }
    // Counts the socket until it disconnects or is destroyed; false, and nothing
    // counted, when its host is at the limit, or when the server is and no other host
    // holds clearly more connections. When one does, that host's longest idle
    // connection is closed to make room, so a few hosts cannot hold every connection;
    // hosts of one IPv4 subnet count together for it, so one that has many addresses of
    // its network cannot hold the table either. A host on this machine loses none to
    // another computer.
    bool admit(QTcpSocket* socket);
    int open() const { return int(holders.size()); }
    int openFor(const QHostAddress& peer) const { return perPeer.value(hostKey(peer)); }

    // Whose bytes they are: the host as hostKey names it, and whether it is this machine.
    struct Host
    {
        QString key;
        bool loopback = false;
    };
    Host hostOf(const QHostAddress& peer) const { return {hostKey(peer), isLoopback(peer)}; }

    // Counts request bytes the server holds for `host`; false, and nothing counted, past
    // the limit, or past the share one computer other than this one may hold. Only a
    // client on this machine may use the reserve at the limit's end.
    bool takeBytes(qint64 bytes, const Host& host);
    // Whether that many bytes more would fit now.
    bool hasRoomFor(qint64 bytes, const Host& host) const;
    // Gives back bytes `host` took. Once what was held falls far below a high mark, the
    // heap's free pages go back to the system from the event loop.
    void giveBytes(qint64 bytes, const Host& host);
    // Past this much held, the fall that follows gives memory back.
    static constexpr qint64 GiveBackAfterBytes = 32 * 1024 * 1024;
    // Takes `bytes` for an answer still to be made, so that the answer is refused before
    // it is made rather than after; they are given back when the last copy of what this
    // returns goes, on this object's thread. Null, and nothing taken, past the limit.
    std::shared_ptr<void> reserve(qint64 bytes, const Host& host);
    // Request bytes and reply bytes waiting to be written, together, and of one host.
    qint64 bytesHeld() const { return heldBytes; }
    qint64 bytesHeldFor(const QHostAddress& peer) const
    {
        return perPeerBytes.value(hostKey(peer));
    }
    // Counts what an admitted socket still has to write against the same limit, so
    // that replies clients do not take keep new requests out rather than grow without
    // bound. The owner of the socket calls it after writing and as the socket drains;
    // WebSocket connections count their replies themselves, message by message.
    void countBacklog(QTcpSocket* socket);

    // The host a peer is: the computer the neighbour table names for it on this machine's
    // links (its IPv4, link-local and global addresses alike), else its peerKey.
    QString hostKey(const QHostAddress& peer) const;
    // The network a peer's address is in, as much as one computer may hold: IPv4 peers of a
    // dual-stack listener appear as mapped IPv6 addresses, one key either way. An IPv6 peer
    // is its /64, a link-local one the link of its interface.
    static QString peerKey(const QHostAddress& peer);
    // This machine, also as a mapped IPv4 address.
    static bool isLoopback(const QHostAddress& peer);

private:
    struct Holder
    {
        QString key;
        // The hosts counted together when the table must make room.
        QString group;
        QTcpSocket* socket = nullptr;
        // When it last sent or took bytes, on `clock`.
        qint64 activeNs = 0;
        qint64 backlog = 0;
    };

    void release(QObject* socket);
    void countFor(const QString& key, qint64 bytes);
    // Closes the longest idle connection of the host that holds the most, when it
    // holds more than one more than the newcomer's host would, of the group that holds
    // the most first; true when it did.
    bool makeRoomFor(const QString& key, const QString& group, bool loopback);
    // The hosts counted with the host `key` of `peer` when the table must make room: an
    // IPv4 address's /24, else the host alone.
    static QString groupOf(const QHostAddress& peer, const QString& key);

    QElapsedTimer clock;
    // Read as connections come, not for the answers of const lookups alone.
    mutable NeighbourTable neighbours;
    QHash<QObject*, Holder> holders;
    QHash<QString, int> perPeer;
    QHash<QString, int> perGroup;
    QHash<QString, qint64> perPeerBytes;
    ServerLimits current;
    qint64 heldBytes = 0;
    // The most held since memory was last given back.
    qint64 highBytes = 0;
    bool givingBack = false;
};
