#include "core/server/AdmittingTcpServer.h"

#include "core/server/ConnectionBudget.h"
#include "core/server/HttpMessage.h"
#include "core/server/LingeringClose.h"

#include <QTcpSocket>

namespace {

// Long enough for a refusal to leave; a peer that never reads it loses it.
constexpr int RefusalLingerMs = 2000;
// Beyond this many refusals still on their way out, a flood is cut without a
// word, so the refusals themselves cannot use up the descriptors.
constexpr int MaxLingeringRefusals = 64;

void refuse(QTcpSocket* socket)
{
    HttpReply reply =
        HttpMessage::errorReply(503, QStringLiteral("Too many connections; try again later"));
    reply.headers.append(HttpHeader{"Connection", "close"});
    socket->write(HttpMessage::head(reply) + reply.body);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    LingeringClose::start(socket, RefusalLingerMs);
}

} // namespace

AdmittingTcpServer::AdmittingTcpServer(ConnectionBudget* budgetOf, QObject* parent)
    : QTcpServer(parent), budget(budgetOf)
{
    setListenBacklogSize(ListenBacklog);
    // Admitted sockets are taken in the same turn of the event loop; the budget,
    // not this queue, limits how many there are.
    setMaxPendingConnections(ListenBacklog);
}

void AdmittingTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (!budget->admit(socket)) {
        ++refused;
        if (lingering >= MaxLingeringRefusals) {
            socket->abort();
            delete socket;
            return;
        }
        ++lingering;
        connect(socket, &QObject::destroyed, this, [this]() { --lingering; });
        refuse(socket);
        return;
    }
    addPendingConnection(socket);
}
