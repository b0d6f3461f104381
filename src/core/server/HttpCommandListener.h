#pragma once

#include "core/server/HttpConnection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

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
    // Closes the connections whose time-outs have come.
    void sweep();
    int sweepInterval() const;

    ConnectionBudget* budget;
    QElapsedTimer clock;
    QTimer sweeper;
    QSet<HttpConnection*> connections;
    AdmittingTcpServer* server = nullptr;
    Handler handler;
};
