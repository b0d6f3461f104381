#include "core/server/ConnectionBudget.h"

#include <QTcpSocket>

QString ConnectionBudget::peerKey(const QHostAddress& peer)
{
    bool isIPv4 = false;
    const quint32 v4 = peer.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(v4).toString() : peer.toString();
}

bool ConnectionBudget::admit(QTcpSocket* socket)
{
    const QString key = peerKey(socket->peerAddress());
    if (holders.size() >= current.maxConnections
        || perPeer.value(key) >= current.maxConnectionsPerPeer)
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
