/*
 * Wraps each socket the TCP server admits in an HttpConnection and checks all their deadlines from
 * one shared timer and clock. The timer starts with the first connection and stops at a sweep that
 * finds none.
 */
#include "core/server/HttpCommandListener.h"

#include "core/server/AdmittingTcpServer.h"
#include "core/server/ConnectionBudget.h"

#include <QAbstractSocket>
#include <QVariant>

#include <algorithm>

HttpCommandListener::HttpCommandListener(ConnectionBudget* budgetOf, QObject* parent)
    : QObject(parent), budget(budgetOf)
{
    clock.start();
    connect(&sweeper, &QTimer::timeout, this, &HttpCommandListener::sweep);
}

int HttpCommandListener::sweepInterval() const
{
    // Time-outs fall due within an eighth of the shorter one.
    const ServerLimits& limits = budget->limits();
    // Time-outs of 4000 and 800 ms give 100 ms; the floor of 10 keeps tiny limits from making the
    // timer spin.
    return std::clamp(std::min(limits.idleTimeoutMs, limits.requestTimeoutMs) / 8, 10, 1000);
}

void HttpCommandListener::sweep()
{
    const qint64 now = clock.elapsed();
    // Walks a copy, because the destroyed handler removes entries from the set.
    for (HttpConnection* connection : QSet<HttpConnection*>(connections))
        connection->checkDeadline(now);
    if (connections.isEmpty())
        sweeper.stop();
    else if (sweeper.interval() != sweepInterval())
        sweeper.setInterval(sweepInterval());
}

void HttpCommandListener::bind(AdmittingTcpServer* tcpServer)
{
    server = tcpServer;
    connect(server, &AdmittingTcpServer::admitted, this,
            &HttpCommandListener::takeConnections, Qt::UniqueConnection);
}

void HttpCommandListener::takeConnections()
{
    while (QAbstractSocket* socket = server->nextAdmitted()) {
        // A reply may leave in several writes; with Nagle's algorithm the last waits for
        // the client's delayed acknowledgement (40 ms on Linux) on every request.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* connection = new HttpConnection(socket, &handler, budget, &clock, this);
        // Deletion waits for the event loop, since the connection may still be running its own
        // code when it emits closed.
        connect(connection, &HttpConnection::closed, connection, &QObject::deleteLater);
        connections.insert(connection);
        // The pointer serves only as a key here; the HttpConnection part is already gone.
        connect(connection, &QObject::destroyed, this,
                [this, connection]() { connections.remove(connection); });
    }
    // Restarting a running timer would let steady arrivals postpone the sweep.
    if (!connections.isEmpty() && !sweeper.isActive())
        sweeper.start(sweepInterval());
}
