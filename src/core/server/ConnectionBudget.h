#pragma once

#include "core/platform/NeighbourTable.h"
#include "core/server/ServerLimits.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class QAbstractSocket;

// Counts the open connections of the command server's listeners and the request and reply
// bytes they hold, in all, per host and per address, so that no host can take every
// connection or every byte.
//
// What a computer is cannot be known for certain: one computer may come from many addresses
// and many link-layer addresses (a macvlan for each), and many computers from one address (a
// NAT) or one link-layer address (a repeater, a proxy-ARP bridge). So a connection counts
// twice: in its address (an IPv4 address, an IPv6 address) and in its host, the share of
// one computer, which holds several addresses:
// - an IPv4 address on this machine's links, with every other address that comes from the
//   same link-layer address: a computer's IPv4, link-local and global addresses are one host;
// - an IPv6 address whose link-layer address shows no IPv4 address, with the others of its
//   network: the link-local addresses of one interface, a global /64. Those cost nothing to
//   make, so a computer that makes hundreds still holds one share;
// - beyond a router, an IPv4 address alone, or an IPv6 /64.
// A host holds at most one share; where it may stand for several computers, a sixteenth of
// the share is kept for its addresses that hold less than that (roomForOthers), so that one
// of them that floods leaves the others room, as the reserve of the whole budget is kept for
// this machine.
// Where the kernel's neighbour table cannot be read (a sandbox), hosts are addresses and
// networks alone, and the log says so.
//
// The table is asked for every connection as it is admitted, so a host never depends on when
// it was last read: an address it did not name at first (not yet resolved, or its entry
// collected by the kernel) joins its computer, with what it holds, as soon as the table
// names it. For an IPv4 address the kernel's notification tells when, so that the budget
// asks nothing of the kernel for it until then; an IPv6 address is asked again at its next
// connection. Where the notifications overflowed, the table is read again off the server's
// thread, and what the read names joins its computer as the notifications would have made it.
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
    // Counts the socket until it disconnects or is destroyed; false, and nothing counted,
    // when its host or address is at its share, or when the server is full and no other
    // host holds clearly more connections. When one does, that host's longest idle
    // connection is closed to make room, so a few hosts cannot hold every connection;
    // hosts of one IPv4 subnet beyond a router count together for it, so one that has many
    // addresses of its network cannot hold the table either. A host on this machine loses
    // none to another computer.
    bool admit(QAbstractSocket* socket);
    int open() const { return int(holders.size()); }
    int openFor(const QHostAddress& peer) { return hosts.value(hostKey(peer)).connections; }

    // Whose bytes they are: the address, which the budget knows in its host.
    struct Host
    {
        QHostAddress peer;
        QString address;
        bool loopback = false;
    };
    Host hostOf(const QHostAddress& peer);
    // The host an address's bytes count in now.
    QString hostKeyOf(const Host& host) const;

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
    qint64 bytesHeldFor(const QHostAddress& peer) { return hosts.value(hostKey(peer)).bytes; }
    // Counts what an admitted socket still has to write against the same limit, so
    // that replies clients do not take keep new requests out rather than grow without
    // bound. The owner of the socket calls it after writing and as the socket drains;
    // WebSocket connections count their replies themselves, message by message.
    void countBacklog(QAbstractSocket* socket);

    // The host a peer counts in (see the class), asking the neighbour table where the
    // budget does not know the peer's computer yet.
    QString hostKey(const QHostAddress& peer);
    // The network a peer's address is in, as much as one computer may hold: IPv4 peers of a
    // dual-stack listener appear as mapped IPv6 addresses, one key either way. An IPv6 peer
    // is its /64, a link-local one the link of its interface.
    static QString peerKey(const QHostAddress& peer);
    // The address itself, one key for an IPv4 address and its mapped form, a link-local one
    // with its interface.
    static QString addressKey(const QHostAddress& peer);
    // Of a host's share, the room kept for its addresses that hold less than it, where the
    // host may stand for several computers: one address may not take it.
    static constexpr qint64 roomForOthers(qint64 share) { return share / 16; }
    // Whether an address that holds `held` of its host's `share` may take `more`.
    static constexpr bool addressMayTake(qint64 held, qint64 more, qint64 share, bool alone)
    {
        return alone || held + more <= share - roomForOthers(share)
               || held + more <= roomForOthers(share);
    }
    // This machine, also as a mapped IPv4 address.
    static bool isLoopback(const QHostAddress& peer);

private:
    struct Held
    {
        int connections = 0;
        qint64 bytes = 0;
    };
    // What the budget knows of one address while it holds anything.
    struct Address
    {
        QHostAddress peer;
        // The share it counts in, and the hosts it counts together with when the table
        // must make room.
        QString host;
        QString group;
        // The link-layer address the neighbour table named for it, "" until it did.
        QString link;
        // An IPv4 address on the link of this interface that the table has not named yet:
        // the kept IPv4 entries tell when it does.
        int awaitedOn = 0;
        // Its host is this address alone, so it may hold the whole share.
        bool alone = true;
        Held held;
    };
    struct Holder
    {
        QString address;
        QAbstractSocket* socket = nullptr;
        // When it last sent or took bytes, on `clock`.
        qint64 activeNs = 0;
        qint64 backlog = 0;
    };

    // When the neighbour table is asked of an address the budget knows: at every connection,
    // so that a link-layer address that changes hands is seen; while it has named none; or
    // never (bytes counted for a connection already placed).
    enum class Ask { Always, IfUnnamed, IfNew };
    // The address of `peer` as the budget counts it, asking the neighbour table first as
    // `ask` says.
    Address& place(const QHostAddress& peer, Ask ask);
    // Gives the address the link-layer address the table named for it; the addresses of
    // that link join their computer when it is one.
    void name(Address& address, const QString& link);
    // Has the kept IPv4 entries tell when the table names an address it did not.
    void awaitName(Address& address, int interfaceIndex);
    void stopAwaiting(Address& address);
    // Names the awaited addresses the table has named since, and joins the links guessed
    // while it was read again that show an IPv4 address.
    void takeNames();
    // Puts the address in the host its link and the table say, moving what it holds.
    void settle(Address& address);
    // Forgets an address that holds nothing.
    void forgetIfEmpty(const QString& key);
    void count(const QString& key, int connections, qint64 bytes);
    void release(QObject* socket);
    // Closes the longest idle connection of the host that holds the most, when it
    // holds more than one more than the newcomer's host would, of the group that holds
    // the most first; true when it did.
    bool makeRoomFor(const Address& newcomer, bool loopback);
    // Whether the table names an IPv4 address of `link`: its IPv4 addresses here, else
    // the table itself.
    bool showsIPv4(const QString& link);
    void tableAnswered(bool readable, const QString& why);

    QElapsedTimer clock;
    QHash<QObject*, Holder> holders;
    QHash<QString, Address> addresses;
    QHash<QString, Held> hosts;
    QHash<QString, int> groups;
    // Links known to show an IPv4 address, with the addresses of theirs held here.
    QHash<QString, int> linkAddresses;
    QHash<QString, bool> linkShowsIPv4;
    // The table's IPv4 entries, kept as the kernel changes them, so that a new link-layer
    // address costs no read of the whole table.
    NeighbourTable::IPv4Links ipv4Links;
    ServerLimits current;
    qint64 heldBytes = 0;
    // The most held since memory was last given back.
    qint64 highBytes = 0;
    bool givingBack = false;
    // Whether the neighbour table could not be read at the last lookup; said once a change.
    bool tableClosed = false;
    // Addresses waiting for the table to name them.
    int awaiting = 0;
    // Whether a link was placed by the kept entries' guess while the table was being read
    // again after lost notifications.
    bool linksGuessed = false;
};
