#pragma once

#include "core/server/CommandConfirmation.h"
#include "core/server/ConnectionBudget.h"
#include "core/server/HTWSCommand.h"
#include "core/server/HttpMessage.h"
#include "core/server/Referrer.h"
#include "core/server/ServerLimits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class AdmittingTcpServer;
class HttpCommandListener;
class QTimer;
class WebSocketConnection;

// The local command server: one HTTP and one WebSocket listener answering the
// same JSON command protocol, plus static files from a web folder over HTTP.
// Everything, commands included, runs on the GUI thread.
//
// The owner adds HTWSCommand objects to `commands` (it keeps owning them) and
// calls updateCommandReference() after every change.
//
// Both listeners work within the limits (setLimits): so many open connections per
// peer and in all, requests and messages up to a size, and idle or stalled
// connections closed after a time. A browser page may use the server only from the
// server's own origin or an allowed one, so a page from the web cannot drive it; a
// browser that tells no origin, a prefetch and a browser's request no page of this server
// made may only read (files and commands that change nothing), and a browser's navigation to
// a command that changes something is answered with a page that asks the user to confirm it.
// WebSocket commands run from the event loop as soon as they arrive, in order.
class HTWSServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultPortHTTP = 9475;
    static constexpr int DefaultPortWebSocket = 947;
    // At most this many WebSocket messages wait to be run; a client that sends
    // more is answered with an error instead, so a flood cannot exhaust memory.
    static constexpr int DefaultMaxQueuedMessages = 1024;
    // Messages of one client waiting to be run; reading that client waits beyond it.
    static constexpr int MaxWaitingPerClient = 8;
    // Commands run per turn of the event loop, so HTTP clients are served between.
    static constexpr int MessagesPerTurn = 32;
    // Files the commands write go here, inside the web folder; they are served as
    // downloads only, so nothing written through the commands runs as our page.
    static inline const QString AttachmentFolder = QStringLiteral("files");
    // A port still held (by the process this one replaces at a restart) is tried again
    // this often, for this long, before the listener gives up.
    static constexpr int DefaultListenRetryIntervalMs = 250;
    static constexpr int DefaultListenRetryWindowMs = 5000;

    // The environment variables TARVEX_HTTP_PORT and TARVEX_WS_PORT override the
    // given ports (the default WebSocket port is privileged on Linux). Port 0
    // picks a free port; the accessors then give the one in use. Both listen on every
    // interface, or on the address TARVEX_LISTEN_ADDRESS names (see listenAddress).
    HTWSServer(int portHTTP, int portWebSocket, QString webFolder, QString serverName,
               QObject* parent = nullptr);
    ~HTWSServer() override;

    bool start();
    void stop();

    bool isStarted() const { return started; }
    bool isHttpListening() const { return httpListens; }
    int portHTTP() const { return httpPort; }
    int portWebSocket() const { return wsPort; }
    QString webFolder() const { return folder; }
    void setMaxQueuedMessages(int count) { maxQueuedMessages = count; }
    // Applies to connections already open too (WebSocket message sizes to new ones).
    void setLimits(const ServerLimits& limits);
    const ServerLimits& limits() const;
    // Bytes held now: HTTP requests being read, WebSocket messages waiting and replies
    // not yet taken by their clients.
    qint64 bufferedBytes() const;
    qint64 bufferedBytesFor(const QHostAddress& peer) const;
    // The host `peer` counts as in the shares of connections and bytes (see ConnectionBudget),
    // and the connections open in all and of that host.
    QString hostOf(const QHostAddress& peer) const;
    int openConnections() const;
    int openConnectionsFor(const QHostAddress& peer) const;
    // Applies to the retries under way too.
    void setListenRetry(int intervalMs, int windowMs);

    // Whether a request or handshake may be served (see RequestAdmission): empty when
    // it may, otherwise the reason to refuse it with 403.
    QString refusalOf(const HttpRequest& request) const;
    bool originAllowed(const HttpRequest& request) const { return refusalOf(request).isEmpty(); }

    void updateCommandReference();
    QString processManualMessage(QString message);

    QList<HTWSCommand*> commands;

signals:
    void handleClient(QObject* sender, HTWSCommand* command, QJsonObject& result,
                      QMap<QString, QString> subArgs);
    // A listener took its port, at once or after retries.
    void httpListening(int port);
    void webSocketListening(int port);
    // A listener gave up after the retry window; the reason names it and its port.
    void listenFailed(QString reason);
    // The same, in parts a caller can put into a sentence of its own language.
    void portUnavailable(bool webSocket, int port, QString error);

public slots:
    QJsonObject processAnyMessage(QString message, QByteArray body, QObject* sender = nullptr);
    bool processMessage(Referrer referrer, QString& action, QJsonObject& result, QByteArray body,
                        QMap<QString, QString>& args, QObject* sender = nullptr);

private slots:
    void processTextMessage(const QString& message, qint64 arrivedUs);
    void socketDisconnected();
    void onNewConnection();
    void processQueue();

private:
    struct QueuedMessage
    {
        QPointer<WebSocketConnection> socket;
        QString message;
        qint64 arrivedUs = 0;
        // The client's host, whose bytes the message counts as.
        ConnectionBudget::Host host;
    };

    // One request's run of a command: what the request tells of it, and what the run
    // leaves for the reply. It lives with the request, so a command that lets the event
    // loop run cannot mix two requests.
    struct CommandRun
    {
        // The HTTP client, and whether its request sent a body.
        QHostAddress peer;
        bool carriesBody = false;
        // When the message arrived (ArrivalClock::nowUs), or -1 for now.
        qint64 arrivalUs = -1;
        // Whether a client waits, so that the command may hold its reply.
        bool mayHold = false;
        HeldReply held;
        // The room the answer took in the budget before the command ran, and whether the
        // command was refused for want of it.
        std::shared_ptr<void> room;
        bool refusedAsBusy = false;
        // The command's prepared string, kept apart for an HTTP reply.
        HTWSCommand::PreparedString prepared;
    };

    QJsonObject runMessage(const QString& message, QByteArray body, QObject* sender,
                           CommandRun& run);
    bool runCommand(Referrer referrer, QString& action, QJsonObject& result, QByteArray body,
                    QMap<QString, QString>& args, QObject* sender, CommandRun& run);
    static void mergePrepared(QJsonObject& result, HTWSCommand::PreparedString prepared);
    // The command that answers `action`, which becomes the name looked up.
    HTWSCommand* commandFor(QString& action, const QMap<QString, QString>& args) const;
    bool listenHttp();
    bool listenWebSocket();
    // One round of the listeners still waiting for their ports.
    void retryListen();
    void scheduleRetry();
    HttpReply handleHttpRequest(const HttpRequest& request);
    // The HTTP reply of a command's result; "result" and "time" are set here.
    HttpReply commandReply(QJsonObject& result, bool ok, const QMap<QString, QString>& args,
                           HTWSCommand::PreparedString prepared, bool isHead);
    // The reply the command held, sent to its client once complete.
    HttpReply holdHttpReply(const HeldReply& held, const QJsonObject& result,
                            const QMap<QString, QString>& args, bool isHead);
    void holdWebSocketReply(const HeldReply& held, const QJsonObject& reply,
                            WebSocketConnection* socket);
    // The next queued message to run, -1 for none: of the clients that wait for no held
    // reply, the oldest message of the host served longest ago, so that one host's many
    // messages hold up no other's.
    qsizetype nextRunnable() const;
    // Hands admitted sockets of the WebSocket port to the handshake.
    void takeWebSocketSockets();
    void scheduleQueue();
    void updateWaiting(WebSocketConnection* socket, int delta);
    // Acts on the WebSocket time-outs that have come.
    void sweepWebSockets();
    // The file inside the web folder that `target` names, or empty when the
    // target would leave the folder or names no file.
    QString webFilePath(const QString& target) const;
    // The canonical path of the attachment folder with a trailing "/".
    QString attachmentRoot() const;

    ConnectionBudget* budget;
    QString name;
    AdmittingTcpServer* tcpServer;
    AdmittingTcpServer* webSocketTcpServer;
    bool httpListens = false;
    bool httpWaiting = false;
    bool webSocketWaiting = false;
    QTimer* retryTimer = nullptr;
    QElapsedTimer retryClock;
    int retryWindowMs = DefaultListenRetryWindowMs;
    // Every WebSocket connection, handshaking or open, and the open ones in order.
    QList<WebSocketConnection*> connections;
    QList<WebSocketConnection*> clients;
    QHash<WebSocketConnection*, int> waitingMessages;
    QList<QueuedMessage> messageQueue;
    // When each host with messages in the queue was last served, in turns.
    QHash<QString, quint64> servedTurn;
    quint64 turns = 0;
    bool queueScheduled = false;
    QElapsedTimer clock;
    QTimer* sweeper = nullptr;
    std::function<QString(const HttpRequest&)> originCheck;
    CommandConfirmation confirmation;
    HttpCommandListener* httpServer;
    HTWSCommand* helpCommand;
    QMap<QString, HTWSCommand*> commandMap;
    int wsPort;
    int httpPort;
    QString folder;
    bool started = false;
    int maxQueuedMessages = DefaultMaxQueuedMessages;
    // WebSocket clients waiting for a held reply; their later messages wait too.
    QSet<WebSocketConnection*> heldClients;
};
