#pragma once

// Header-only, like RawWebSocket.h.

#include "support/RawWebSocket.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// A client on a bare non-blocking descriptor that sends one large binary message
// from one small buffer and never reads, so that only the server holds what it
// sent: neither Qt nor this process keeps a copy. Addressed to another of this
// computer's addresses than loopback, it comes from that address, as a client of
// another computer would.
class WebSocketFlood
{
public:
    WebSocketFlood(quint16 port, qint64 size, const QHostAddress& to = QHostAddress::LocalHost)
        : left(size)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(to.toIPv4Address());
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        // All-zero mask: the masked payload is the zeros of the buffer.
        pending = RawWebSocket::handshake() + "\x82\xFF" + QByteArray(12, '\0');
        for (int i = 0; i < 8; ++i)
            pending[pending.size() - 5 - i] = char((quint64(size) >> (8 * i)) & 0xFF);
    }
    ~WebSocketFlood() { ::close(fd); }
    WebSocketFlood(const WebSocketFlood&) = delete;
    WebSocketFlood& operator=(const WebSocketFlood&) = delete;

    // Sends what the socket takes now; false once done: all sent, or the server
    // answered something other than the handshake, or went away.
    bool pump(bool& whole)
    {
        static const QByteArray zeros(64 * 1024, '\0');
        for (;;) {
            const QByteArray& from = pending.isEmpty() ? zeros : pending;
            const qint64 count = pending.isEmpty() ? std::min<qint64>(left, zeros.size())
                                                   : pending.size();
            if (count == 0) {
                whole = true;
                return false;
            }
            const ssize_t sent = ::send(fd, from.constData(), size_t(count), MSG_NOSIGNAL);
            if (sent < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN
                       || errno == EINPROGRESS;
            if (pending.isEmpty())
                left -= sent;
            else
                pending.remove(0, sent);
            // A refusal is a close frame after the handshake's answer; peeked, not read.
            char peek[512];
            const ssize_t seen = ::recv(fd, peek, sizeof(peek), MSG_PEEK | MSG_DONTWAIT);
            if (seen > 0 && QByteArrayView(peek, seen).indexOf("\r\n\r\n") + 4 < seen)
                return false;
        }
    }

private:
    int fd = -1;
    QByteArray pending;
    qint64 left = 0;
};
