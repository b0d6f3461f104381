#include "core/server/HttpCommandListener.h"

#include <QTcpSocket>

HttpCommandListener::HttpCommandListener(QObject* parent) : QAbstractHttpServer(parent)
{
#if defined(QT_WEBSOCKETS_LIB)
    // WebSocket clients belong on the WebSocket port; upgrades that arrive here
    // are closed instead of piling up unanswered.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this]() {
        while (hasPendingWebSocketConnections())
            nextPendingWebSocketConnection().reset();
    });
#endif
}

bool HttpCommandListener::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (!handler)
        return false;
    // A reply leaves in several writes; with Nagle's algorithm the last waits
    // for the client's delayed acknowledgement (40 ms on Linux) on every request.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QHttpServerResponder responder = makeResponder(request, socket);
    handler(request, responder);
    return true;
}

void HttpCommandListener::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
