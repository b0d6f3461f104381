#include "core/server/ConnectionBudget.h"

#include <QTcpSocket>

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
    // One host is handed a whole /64 and may use any address in it.
    Q_IPV6ADDR address = peer.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        address[i] = 0;
    return QHostAddress(address).toString() + QStringLiteral("/64");
}

bool ConnectionBudget::admit(QTcpSocket* socket)
{
    const QHostAddress peer = socket->peerAddress();
    const QString key = peerKey(peer);
    const int room = current.maxConnections + (isLoopback(peer) ? current.loopbackReserve : 0);
    if (holders.size() >= room || perPeer.value(key) >= current.maxConnectionsPerPeer)
        return false;
    holders.insert(socket, key);
    ++perPeer[key];
    // The descriptor is free once the socket disconnects, though the object may live on.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() { release(socket); });
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) { release(gone); });
    return true;
}

void ConnectionBudget::release(QObject* socket)
{
    const auto it = holders.constFind(socket);
    if (it == holders.cend())
        return;
    const QString key = it.value();
    holders.erase(it);
    if (--perPeer[key] <= 0)
        perPeer.remove(key);
}

bool ConnectionBudget::takeBytes(qint64 bytes)
{
    if (heldBytes + bytes > current.maxBufferedBytes)
        return false;
    heldBytes += bytes;
    return true;
}
