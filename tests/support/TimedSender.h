#pragma once

// Header-only, plain sockets: requests sent to a local server from a thread of their own,
// at set gaps, while a test holds its GUI thread as a loaded machine holds it. Each request
// is noted with the time (ms on ArrivalClock::nowUs, which requests are stamped by) just
// before and just after it was sent.

#include "core/platform/ArrivalClock.h"
#include "support/RawWebSocket.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class TimedSender
{
public:
    struct Sent
    {
        qint64 beforeMs = 0;
        qint64 afterMs = 0;
    };

    // Command messages on one WebSocket connection; ready() once the server answered its
    // handshake, which takes the caller's event loop.
    static std::unique_ptr<TimedSender> webSocket(quint16 port)
    {
        std::unique_ptr<TimedSender> sender(new TimedSender(port, true));
        sender->worker = std::thread([s = sender.get()] { s->openWebSocket(); });
        return sender;
    }
    // Request targets ("/count?i=1"), each on a connection of its own; ready() at once.
    static std::unique_ptr<TimedSender> http(quint16 port)
    {
        std::unique_ptr<TimedSender> sender(new TimedSender(port, false));
        sender->opened = true;
        return sender;
    }

    ~TimedSender()
    {
        if (worker.joinable())
            worker.join();
        for (const int fd : sockets)
            ::close(fd);
    }

    bool ready() const { return opened; }
    bool failed() const { return broken; }
    bool done() const { return finished; }

    // Sends each message gapMs after the one before, from the sender's thread; at once.
    void send(const QList<QByteArray>& messages, int gapMs)
    {
        if (worker.joinable())
            worker.join();
        QList<QByteArray> wire;
        for (const QByteArray& message : messages)
            wire << (webSocketMode ? RawWebSocket::frame(0x1, message)
                                   : "GET " + message + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                        "Connection: close\r\n\r\n");
        finished = false;
        worker = std::thread([this, wire, gapMs] {
            for (qsizetype i = 0; i < wire.size() && !broken; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                const int fd = webSocketMode ? sockets.first() : connected();
                Sent sent;
                sent.beforeMs = ArrivalClock::nowUs() / 1000;
                broken = fd < 0 || ::send(fd, wire[i].constData(), size_t(wire[i].size()),
                                          MSG_NOSIGNAL) != wire[i].size();
                sent.afterMs = ArrivalClock::nowUs() / 1000;
                const std::lock_guard<std::mutex> locked(lock);
                times << sent;
            }
            finished = true;
        });
    }

    QList<Sent> sent() const
    {
        const std::lock_guard<std::mutex> locked(lock);
        return times;
    }

private:
    TimedSender(quint16 port, bool webSocket) : port(port), webSocketMode(webSocket) {}

    int connected()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        sockets << fd;
        return fd;
    }

    void openWebSocket()
    {
        const int fd = connected();
        const QByteArray request = RawWebSocket::handshake();
        if (fd < 0 || ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL)
                          != request.size()) {
            broken = true;
            return;
        }
        QByteArray answer;
        char bytes[512];
        while (!answer.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
            if (got <= 0) {
                broken = true;
                return;
            }
            answer.append(bytes, got);
        }
        broken = !answer.startsWith("HTTP/1.1 101");
        opened = !broken;
    }

    const quint16 port;
    const bool webSocketMode;
    std::thread worker;
    QList<int> sockets;
    std::atomic<bool> opened {false};
    std::atomic<bool> broken {false};
    std::atomic<bool> finished {false};
    mutable std::mutex lock;
    QList<Sent> times;
};
