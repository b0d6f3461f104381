#pragma once

// Header-only, so the support library needs no network module; tests that
// include it link QtNetwork through the core library.

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "support/WaitGuard.h"

// HTTP replies read off a plain socket, so that the bytes a server sends (header
// order, status, what it does to the connection) can be checked as they are.
struct RawReply
{
    using Header = QPair<QByteArray, QByteArray>;

    int status = 0;
    QList<Header> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const
    {
        for (const Header& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }

    // Parses as many complete replies as `data` holds, removing them from it;
    // HEAD answers carry no body.
    static QList<RawReply> parse(QByteArray& data, const QList<bool>& heads)
    {
        QList<RawReply> replies;
        while (replies.size() < heads.size()) {
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            RawReply reply;
            const QList<QByteArray> lines = data.left(end).split('\n');
            reply.status = lines.first().split(' ').value(1).toInt();
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                reply.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            const bool head = heads[replies.size()];
            const qsizetype length = head ? 0 : reply.header("Content-Length").toLongLong();
            if (data.size() < end + 4 + length)
                break;
            reply.body = data.mid(end + 4, length);
            data.remove(0, end + 4 + length);
            replies.append(reply);
        }
        return replies;
    }

    // Reads replies off a connected socket until `heads` are complete, the connection
    // ends or nothing more comes within the time.
    static QList<RawReply> read(QTcpSocket& socket, const QList<bool>& heads,
                                int timeoutMs = TestWaitGuardMs)
    {
        QByteArray data;
        QList<RawReply> replies;
        for (;;) {
            data += socket.readAll();
            replies += parse(data, heads.mid(replies.size()));
            if (replies.size() == heads.size() || !waitForMore(socket, timeoutMs))
                return replies;
        }
    }

    // Whether more bytes came within the time; a connection that ends ends the wait, so
    // a generous time costs nothing when the server closes instead of answering.
    static bool waitForMore(QTcpSocket& socket, int timeoutMs)
    {
        QSignalSpy ready(&socket, &QTcpSocket::readyRead);
        const bool ended = QTest::qWaitFor(
            [&]() {
                return !ready.isEmpty() || socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        return ended && (!ready.isEmpty() || socket.bytesAvailable() > 0);
    }

    // Sends raw request text (one or more requests on one connection), so targets
    // reach the server exactly as written; to another of this computer's addresses, the
    // request comes from that address.
    static QList<RawReply> exchange(quint16 port, const QByteArray& requests,
                                    const QList<bool>& heads,
                                    const QHostAddress& to = QHostAddress::LocalHost)
    {
        QTcpSocket socket;
        socket.connectToHost(to, port);
        if (!socket.waitForConnected(TestWaitGuardMs))
            return {};
        socket.write(requests);
        return read(socket, heads);
    }

    static RawReply get(quint16 port, const QByteArray& target, const QByteArray& method = "GET")
    {
        const QByteArray request =
            method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        return exchange(port, request, {method == "HEAD"}).value(0);
    }
};
