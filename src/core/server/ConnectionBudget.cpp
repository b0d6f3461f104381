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

ConnectionBudget::ConnectionBudget(QObject* parent) : QObject(parent)
{
    clock.start();
}

bool ConnectionBudget::admit(QTcpSocket* socket)
{
    const QHostAddress peer = socket->peerAddress();
    const QString key = peerKey(peer);
    const bool loopback = isLoopback(peer);
    const int room = current.maxConnections + (loopback ? current.loopbackReserve : 0);
    if (perPeer.value(key) >= current.maxConnectionsPerPeer
        || (holders.size() >= room && !makeRoomFor(key, loopback)))
        return false;
    holders.insert(socket, Holder{key, socket, clock.nsecsElapsed()});
    ++perPeer[key];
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

bool ConnectionBudget::makeRoomFor(const QString& key, bool loopback)
{
    QString heaviest;
    int most = 0;
    for (auto it = perPeer.cbegin(); it != perPeer.cend(); ++it) {
        // The operator's own connections are not given up to another computer.
        if (it.value() > most && (loopback || !isLoopback(QHostAddress(it.key())))) {
            heaviest = it.key();
            most = it.value();
        }
    }
    if (most <= perPeer.value(key) + 1)
        return false;
    const Holder* idlest = nullptr;
    for (const Holder& holder : std::as_const(holders)) {
        if (holder.key == heaviest && (!idlest || holder.activeNs < idlest->activeNs))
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
    heldBytes -= it->backlog;
    countFor(key, -it->backlog);
    holders.erase(it);
    if (--perPeer[key] <= 0)
        perPeer.remove(key);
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
