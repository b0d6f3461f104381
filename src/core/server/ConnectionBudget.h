#pragma once

#include "core/server/ServerLimits.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpSocket;

// Counts the open connections of the command server's listeners, in all and per
// peer address, so that one host cannot take every connection, and the request
// bytes they hold together.
class ConnectionBudget : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionBudget(QObject* parent = nullptr) : QObject(parent) {}

    // The one home of the server's limits; listeners and connections read them here.
    void setLimits(const ServerLimits& limits) { current = limits; }
    const ServerLimits& limits() const { return current; }
    // Counts the socket until it disconnects or is destroyed; false, and nothing
    // counted, when the server or its peer is at the limit.
    bool admit(QTcpSocket* socket);
    int open() const { return int(holders.size()); }
    int openFor(const QHostAddress& peer) const { return perPeer.value(peerKey(peer)); }

    // Counts request bytes the server holds; false, and nothing counted, past the limit.
    bool takeBytes(qint64 bytes);
    void giveBytes(qint64 bytes) { heldBytes -= bytes; }
    qint64 bytesHeld() const { return heldBytes; }

    // IPv4 peers of a dual-stack listener appear as mapped IPv6 addresses; one host
    // is one key either way. An IPv6 peer is its /64.
    static QString peerKey(const QHostAddress& peer);
    // This machine, also as a mapped IPv4 address.
    static bool isLoopback(const QHostAddress& peer);

private:
    void release(QObject* socket);

    QHash<QObject*, QString> holders;
    QHash<QString, int> perPeer;
    ServerLimits current;
    qint64 heldBytes = 0;
};
