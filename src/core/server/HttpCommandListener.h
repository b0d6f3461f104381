#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerResponder>

#include <functional>

// The HTTP side of the command server: sees every request of every method and
// path, body included, and hands it to one handler. Until a handler is set,
// requests are answered 404.
class HttpCommandListener : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&)>;

    explicit HttpCommandListener(QObject* parent = nullptr);

    void setHandler(Handler value) { handler = std::move(value); }
    bool hasHandler() const { return bool(handler); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Handler handler;
};
