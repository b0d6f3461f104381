#include "core/server/HttpCommandListener.h"

#include "core/server/AdmittingTcpServer.h"

#include <QTcpSocket>

HttpCommandListener::HttpCommandListener(ConnectionBudget* budgetOf, QObject* parent)
    : QObject(parent), budget(budgetOf)
{
}

void HttpCommandListener::bind(AdmittingTcpServer* tcpServer)
{
    server = tcpServer;
    connect(server, &QTcpServer::pendingConnectionAvailable, this,
            &HttpCommandListener::takeConnections, Qt::UniqueConnection);
}

void HttpCommandListener::takeConnections()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        auto* connection = new HttpConnection(socket, &handler, budget, this);
        connect(connection, &HttpConnection::closed, connection, &QObject::deleteLater);
    }
}
