#include "core/server/ConnectionBudget.h"

#include "core/platform/FreeMemory.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

bool ConnectionBudget::isLoopback(const QHostAddress& peer)
{
    bool isIPv4 = false;
    const quint32 v4 = peer.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(v4).isLoopback() : peer.isLoopback();
}

QString ConnectionBudget::peerKey(const QHostAddress& peer)
{
    bool isIPv4 = false;
    const quint32 v4 = peer.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(v4).toString();
    if (peer.isLoopback())
        return peer.toString();
    // Every host on a link has its address in the same fe80::/64 and may take as many as
    // it likes: nothing tells one such host from another, so the link of an interface
    // counts as one host and leaves the rest of the table to the others.
    if (peer.isLinkLocal())
        return QStringLiteral("fe80::/64%") + peer.scopeId();
    // One host is handed a whole /64 and may use any address in it.
    Q_IPV6ADDR address = peer.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        address[i] = 0;
    return QHostAddress(address).toString() + QStringLiteral("/64");
}

QString ConnectionBudget::hostKey(const QHostAddress& peer) const
{
    if (isLoopback(peer))
        return peerKey(peer);
    // A computer that comes by IPv4 and IPv6 alike, or from many addresses of its network,
    // is still one computer: the link-layer address all of them come from tells it.
    const QString computer = neighbours.computerOf(peer);
    return computer.isEmpty() ? peerKey(peer) : QStringLiteral("computer ") + computer;
}

QString ConnectionBudget::groupOf(const QHostAddress& peer, const QString& key)
{
    bool isIPv4 = false;
    const quint32 v4 = peer.toIPv4Address(&isIPv4);
    // Nothing tells the hosts of an IPv4 network beyond a router apart, and one computer may
    // be given many of its addresses.
    if (!isIPv4 || isLoopback(peer) || key != peerKey(peer))
        return key;
    return QHostAddress(v4 & 0xffffff00u).toString() + QStringLiteral("/24");
}

ConnectionBudget::ConnectionBudget(QObject* parent) : QObject(parent)
{
    clock.start();
}

bool ConnectionBudget::admit(QTcpSocket* socket)
{
    const QHostAddress peer = socket->peerAddress();
    const QString key = hostKey(peer);
    const QString group = groupOf(peer, key);
    const bool loopback = isLoopback(peer);
    const int room = current.maxConnections + (loopback ? current.loopbackReserve : 0);
    if (perPeer.value(key) >= current.maxConnectionsPerPeer
        || (holders.size() >= room && !makeRoomFor(key, group, loopback)))
        return false;
    holders.insert(socket, Holder{key, group, socket, clock.nsecsElapsed()});
    ++perPeer[key];
    ++perGroup[group];
    // The descriptor is free once the socket disconnects, though the object may live on.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() { release(socket); });
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { release(gone); });
    connect(socket, &QIODevice::readyRead, this, [this, socket]() {
        const auto it = holders.find(socket);
        if (it != holders.end())
            it->activeNs = clock.nsecsElapsed();
    });
    connect(socket, &QIODevice::bytesWritten, this, [this, socket]() {
        const auto it = holders.find(socket);
        if (it != holders.end())
            it->activeNs = clock.nsecsElapsed();
    });
    return true;
}

void ConnectionBudget::countBacklog(QTcpSocket* socket)
{
    const auto it = holders.find(socket);
    if (it == holders.end())
        return;
    const qint64 now = socket->bytesToWrite();
    heldBytes += now - it->backlog;
    highBytes = std::max(highBytes, heldBytes);
    countFor(it->key, now - it->backlog);
    it->backlog = now;
}

void ConnectionBudget::countFor(const QString& key, qint64 bytes)
{
    if (bytes == 0)
        return;
    const auto it = perPeerBytes.find(key);
    if (it == perPeerBytes.end())
        perPeerBytes.insert(key, bytes);
    else if ((it.value() += bytes) == 0)
        perPeerBytes.erase(it);
}

bool ConnectionBudget::makeRoomFor(const QString& key, const QString& group, bool loopback)
{
    // The operator's own connections are not given up to another computer.
    const auto mayGive = [loopback](const QString& name) {
        return loopback || !isLoopback(QHostAddress(name));
    };
    const int newcomers = perGroup.value(group);
    // A group that holds clearly more than the newcomer's gives, from its heaviest host; the
    // hosts of one IPv4 subnet beyond a router are told apart by nothing, so one computer
    // with hundreds of its addresses is a group, and leaves the table to the others.
    QString heavyGroup;
    int most = newcomers + 1;
    for (auto it = perGroup.cbegin(); it != perGroup.cend(); ++it) {
        if (it.value() > most && it.key() != group && mayGive(it.key())) {
            heavyGroup = it.key();
            most = it.value();
        }
    }
    // Else a host that holds clearly more than the newcomer, in a group no lighter than the
    // newcomer's, so that hosts of a lighter group keep what they hold.
    QHash<QString, int> hosts;
    for (const Holder& holder : std::as_const(holders)) {
        if (heavyGroup.isEmpty() ? perGroup.value(holder.group) >= newcomers
                                 : holder.group == heavyGroup)
            ++hosts[holder.key];
    }
    QString victimKey;
    int heaviest = heavyGroup.isEmpty() ? perPeer.value(key) + 1 : 0;
    for (auto it = hosts.cbegin(); it != hosts.cend(); ++it) {
        if (it.value() > heaviest && mayGive(it.key())) {
            victimKey = it.key();
            heaviest = it.value();
        }
    }
    if (victimKey.isEmpty())
        return false;
    const Holder* idlest = nullptr;
    for (const Holder& holder : std::as_const(holders)) {
        if (holder.key == victimKey && (!idlest || holder.activeNs < idlest->activeNs))
            idlest = &holder;
    }
    if (!idlest)
        return false;
    QTcpSocket* victim = idlest->socket;
    release(victim);
    victim->abort();
    return true;
}

void ConnectionBudget::release(QObject* socket)
{
    const auto it = holders.constFind(socket);
    if (it == holders.cend())
        return;
    const QString key = it->key;
    const QString group = it->group;
    heldBytes -= it->backlog;
    countFor(key, -it->backlog);
    holders.erase(it);
    if (--perPeer[key] <= 0)
        perPeer.remove(key);
    if (--perGroup[group] <= 0)
        perGroup.remove(group);
}

bool ConnectionBudget::hasRoomFor(qint64 bytes, const Host& host) const
{
    if (host.loopback)
        return heldBytes + bytes <= current.maxBufferedBytes;
    // Another computer leaves the reserve to this one, and to the other computers what
    // passes its share.
    const qint64 limit =
        current.maxBufferedBytes
        - std::clamp<qint64>(current.loopbackReserveBytes, 0, current.maxBufferedBytes);
    return heldBytes + bytes <= limit
           && perPeerBytes.value(host.key) + bytes <= current.maxBufferedBytesPerPeer;
}

std::shared_ptr<void> ConnectionBudget::reserve(qint64 bytes, const Host& host)
{
    struct Reservation
    {
        Reservation(ConnectionBudget* budget, qint64 bytes, const Host& host)
            : budget(budget), bytes(bytes), host(host)
        {
        }
        QPointer<ConnectionBudget> budget;
        qint64 bytes = 0;
        Host host;
        ~Reservation()
        {
            if (budget)
                budget->giveBytes(bytes, host);
        }
    };
    if (!takeBytes(bytes, host))
        return {};
    return std::make_shared<Reservation>(this, bytes, host);
}

bool ConnectionBudget::takeBytes(qint64 bytes, const Host& host)
{
    if (!hasRoomFor(bytes, host))
        return false;
    heldBytes += bytes;
    highBytes = std::max(highBytes, heldBytes);
    countFor(host.key, bytes);
    return true;
}

void ConnectionBudget::giveBytes(qint64 bytes, const Host& host)
{
    heldBytes -= bytes;
    countFor(host.key, -bytes);
    if (givingBack || highBytes < GiveBackAfterBytes || heldBytes > highBytes / 8)
        return;
    givingBack = true;
    // Once, after the connections of this turn have let go of theirs.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            givingBack = false;
            highBytes = heldBytes;
            FreeMemory::giveBack();
        },
        Qt::QueuedConnection);
}
