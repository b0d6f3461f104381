#pragma once

// Header-only so the support library itself needs no network module; tests
// that include it link QtNetwork through the core library.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A scripted HTTP peer on a free loopback port: records every request it gets
// (raw head and body) and answers each with the reply it was given, or not at
// all when told to stay silent (for time-out tests). Wait on `requests` with
// QTRY_COMPARE.
class LoopbackHttpPeer : public QObject
{
public:
    struct Request
    {
        QByteArray head;
        QByteArray body;

        // The request line's target, e.g. "/sync?action=projects".
        QByteArray target() const
        {
            const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
            return words.size() > 1 ? words.at(1) : QByteArray();
        }

        QByteArray header(const QByteArray& name) const
        {
            for (const QByteArray& line : head.split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                    return line.mid(colon + 1).trimmed();
            }
            return {};
        }
    };

    explicit LoopbackHttpPeer(QObject* parent = nullptr)
        : QObject(parent), server(new QTcpServer(this))
    {
        setReply({});
        server->listen(QHostAddress::LocalHost, 0);
        connect(server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
            }
        });
    }

    quint16 port() const { return server->serverPort(); }
    QString url(const QString& path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    // A complete response with status 200, the content type and the body.
    void setReply(const QByteArray& body, const QByteArray& contentType = "text/plain")
    {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    void setSilent(bool value) { silent = value; }
    // Answers each request with the body the function gives for it (status
    // 200, JSON), in place of the one fixed reply.
    void setResponder(std::function<QByteArray(const Request&)> value)
    {
        responder = std::move(value);
    }

    QList<Request> requests;

private:
    void readFrom(QTcpSocket* socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            Request request;
            request.head = buffer.left(end);
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (buffer.size() < end + 4 + length)
                break;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            requests.append(request);
            if (silent)
                continue;
            if (responder) {
                const QByteArray body = responder(request);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                              "Content-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            } else {
                socket->write(reply);
            }
        }
        socket->setProperty("buffer", buffer);
    }

    QTcpServer* server;
    QByteArray reply;
    std::function<QByteArray(const Request&)> responder;
    bool silent = false;
};
