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
    it->backlog = now;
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
    holders.erase(it);
    if (--perPeer[key] <= 0)
        perPeer.remove(key);
}

bool ConnectionBudget::hasRoomFor(qint64 bytes, bool loopback) const
{
    const qint64 limit =
        current.maxBufferedBytes
        - (loopback ? 0 : std::clamp<qint64>(current.loopbackReserveBytes, 0,
                                              current.maxBufferedBytes));
    return heldBytes + bytes <= limit;
}

std::shared_ptr<void> ConnectionBudget::reserve(qint64 bytes, bool loopback)
{
    struct Reservation
    {
        Reservation(ConnectionBudget* budget, qint64 bytes) : budget(budget), bytes(bytes) {}
        QPointer<ConnectionBudget> budget;
        qint64 bytes = 0;
        ~Reservation()
        {
            if (budget)
                budget->giveBytes(bytes);
        }
    };
    if (!takeBytes(bytes, loopback))
        return {};
    return std::make_shared<Reservation>(this, bytes);
}

bool ConnectionBudget::takeBytes(qint64 bytes, bool loopback)
{
    if (!hasRoomFor(bytes, loopback))
        return false;
    heldBytes += bytes;
    highBytes = std::max(highBytes, heldBytes);
    return true;
}

void ConnectionBudget::giveBytes(qint64 bytes)
{
    heldBytes -= bytes;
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
