#pragma once

#include "core/server/HttpConnection.h"

#include <QObject>

class AdmittingTcpServer;
class ConnectionBudget;

// The HTTP side of the command server: sees every request of every method and
// path, body included, and hands it to one handler, within the limits of the
// budget it shares with the WebSocket side. Until a handler is set, requests are
// answered 404.
class HttpCommandListener : public QObject
{
    Q_OBJECT
public:
    using Handler = HttpConnection::Handler;

    explicit HttpCommandListener(ConnectionBudget* budget, QObject* parent = nullptr);

    // Serves the connections the server admits; the server stays the caller's.
    void bind(AdmittingTcpServer* server);
    void setHandler(Handler value) { handler = std::move(value); }
    bool hasHandler() const { return bool(handler); }

private:
    void takeConnections();

    ConnectionBudget* budget;
    AdmittingTcpServer* server = nullptr;
    Handler handler;
};
