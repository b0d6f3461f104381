#pragma once

#include "core/server/HTWSCommand.h"
#include "core/server/HttpMessage.h"
#include "core/server/Referrer.h"
#include "core/server/ServerLimits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

class AdmittingTcpServer;
class ConnectionBudget;
class HttpCommandListener;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// The local command server: one HTTP and one WebSocket listener answering the
// same JSON command protocol, plus static files from a web folder over HTTP.
// Everything, commands included, runs on the GUI thread.
//
// The owner adds HTWSCommand objects to `commands` (it keeps owning them) and
// calls updateCommandReference() after every change.
//
// Both listeners work within the limits (setLimits): so many open connections per
// peer and in all, requests and messages up to a size, and idle or stalled
// connections closed after a time.
class HTWSServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultPortHTTP = 9475;
    static constexpr int DefaultPortWebSocket = 947;
    // At most this many WebSocket messages wait to be run; a client that sends
    // more is answered with an error instead, so a flood cannot exhaust memory.
    static constexpr int DefaultMaxQueuedMessages = 1024;
    // A port still held (by the process this one replaces at a restart) is tried again
    // this often, for this long, before the listener gives up.
    static constexpr int DefaultListenRetryIntervalMs = 250;
    static constexpr int DefaultListenRetryWindowMs = 5000;

    // The environment variables TARVEX_HTTP_PORT and TARVEX_WS_PORT override the
    // given ports (the default WebSocket port is privileged on Linux). Port 0
    // picks a free port; the accessors then give the one in use.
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
    // Request bytes held now: HTTP requests being read and WebSocket messages waiting.
    qint64 bufferedBytes() const;
    int openConnections() const;
    // Applies to the retries under way too.
    void setListenRetry(int intervalMs, int windowMs);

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

public slots:
    QJsonObject processAnyMessage(QString message, QByteArray body, QObject* sender = nullptr);
    bool processMessage(Referrer referrer, QString& action, QJsonObject& result, QByteArray body,
                        QMap<QString, QString>& args, QObject* sender = nullptr);

private slots:
    void processTextMessage(QString message);
    void processBinaryMessage(QByteArray message);
    void socketDisconnected();
    // Client sockets become children of the server, so they go with it.
    void onNewConnection();
    void onSslErrors(const QList<QSslError>& errors);
    void processQueue();

private:
    struct QueuedMessage
    {
        QPointer<QWebSocket> socket;
        QString message;
    };

    bool listenHttp();
    bool listenWebSocket();
    // One round of the listeners still waiting for their ports.
    void retryListen();
    void scheduleRetry();
    HttpReply handleHttpRequest(const HttpRequest& request);
    // Hands admitted sockets of the WebSocket port to the handshake.
    void takeWebSocketSockets();
    // The file inside the web folder that `target` names, or empty when the
    // target would leave the folder or names no file.
    QString webFilePath(const QString& target) const;

    ConnectionBudget* budget;
    QWebSocketServer* webSocketServer;
    AdmittingTcpServer* tcpServer;
    AdmittingTcpServer* webSocketTcpServer;
    bool httpListens = false;
    bool httpWaiting = false;
    bool webSocketWaiting = false;
    QTimer* retryTimer = nullptr;
    QElapsedTimer retryClock;
    int retryWindowMs = DefaultListenRetryWindowMs;
    QList<QWebSocket*> clients;
    QList<QueuedMessage> messageQueue;
    QTimer* queueTimer = nullptr;
    HttpCommandListener* httpServer;
    HTWSCommand* helpCommand;
    QMap<QString, HTWSCommand*> commandMap;
    int wsPort;
    int httpPort;
    QString folder;
    bool started = false;
    int maxQueuedMessages = DefaultMaxQueuedMessages;
    // The client of the HTTP request being answered.
    QHostAddress httpPeer;
};
