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

void refuse(QAbstractSocket* socket)
{
    HttpReply reply =
        HttpMessage::errorReply(503, QStringLiteral("Too many connections; try again later"));
    reply.headers.append(HttpHeader{"Connection", "close"});
    socket->write(HttpMessage::head(reply) + reply.body);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    LingeringClose::start(socket, RefusalLingerMs);
}

} // namespace

AdmittingTcpServer::AdmittingTcpServer(ConnectionBudget* budgetOf, Reading readingOf,
                                       QObject* parent)
    : QTcpServer(parent), budget(budgetOf), reading(readingOf)
{
    setListenBacklogSize(ListenBacklog);
}

QAbstractSocket* AdmittingTcpServer::nextAdmitted()
{
    while (!waiting.isEmpty()) {
        if (QAbstractSocket* socket = waiting.takeFirst())
            return socket;
    }
    return nullptr;
}

void AdmittingTcpServer::incomingConnection(qintptr descriptor)
{
    // Only a plain socket reads unbuffered; a QTcpSocket is always buffered.
    QAbstractSocket* socket = reading == Reading::ByOwner
                                  ? new QAbstractSocket(QAbstractSocket::TcpSocket, this)
                                  : new QTcpSocket(this);
    const QIODevice::OpenMode mode = reading == Reading::ByOwner
                                         ? QIODevice::ReadWrite | QIODevice::Unbuffered
                                         : QIODevice::ReadWrite;
    if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, mode)) {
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
    // Admitted sockets are taken in the same turn of the event loop; the budget, not this
    // queue, limits how many there are.
    waiting.append(socket);
    emit admitted();
}
