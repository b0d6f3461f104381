// libFuzzer entry: any byte string as a script of what one client does to one
// connection of the command server, over a socket that only pretends to be on the
// network. The first byte chooses the connection (HTTP or WebSocket); then each
// step is one byte telling what happens next and what follows it:
//   0 n bytes    the client sends the n + 1 bytes that follow
//   1 k          the client takes up to 64 * k bytes of what the server wrote
//   2 k          50 * k ms pass and the server looks at its time-outs
//   3            the event loop runs what is posted (queued reads and replies)
//   4            the server runs the WebSocket messages it was handed
//   5            the client goes away
// Whatever happens, the server's budget never goes past its limit, and once the
// connection is gone nothing is left counted in it.
#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include "core/server/ConnectionBudget.h"
#include "core/server/HttpConnection.h"
#include "core/server/WebSocketConnection.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A connected socket whose bytes come from the script and whose writes wait
// until the script lets the client take them.
class FakeSocket : public QTcpSocket
{
public:
    FakeSocket()
    {
        setSocketState(ConnectedState);
        setOpenMode(ReadWrite);
        setPeerAddress(QHostAddress::LocalHost);
        setPeerPort(40000);
    }

    void receive(QByteArrayView bytes)
    {
        if (state() != ConnectedState)
            return;
        incoming.append(bytes.data(), bytes.size());
        emit readyRead();
    }
    void take(qint64 count)
    {
        count = std::min(count, outgoing);
        if (count <= 0 || state() != ConnectedState)
            return;
        outgoing -= count;
        emit bytesWritten(count);
    }
    void hangUp()
    {
        if (state() == UnconnectedState)
            return;
        incoming.clear();
        outgoing = 0;
        QIODevice::close();
        setSocketState(UnconnectedState);
        emit stateChanged(UnconnectedState);
        emit disconnected();
    }

    qint64 bytesAvailable() const override
    {
        return QIODevice::bytesAvailable() + incoming.size();
    }
    qint64 bytesToWrite() const override { return outgoing; }
    void close() override { hangUp(); }
    void disconnectFromHost() override { hangUp(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, incoming.size());
        std::copy_n(incoming.constData(), count, data);
        incoming.remove(0, count);
        return count;
    }
    qint64 skipData(qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, incoming.size());
        incoming.remove(0, count);
        return count;
    }
    qint64 writeData(const char*, qint64 size) override
    {
        outgoing += size;
        return size;
    }

private:
    QByteArray incoming;
    qint64 outgoing = 0;
};

// Small limits, so that every cap and budget is within reach of a short input.
ServerLimits smallLimits()
{
    ServerLimits limits;
    limits.maxBodyBytes = 4096;
    limits.maxCommandBytes = 1024;
    limits.maxUrlBytes = 256;
    limits.maxHeaderBytes = 512;
    limits.maxBufferedBytes = 6000;
    limits.maxWriteBacklogBytes = 512;
    limits.idleTimeoutMs = 3000;
    limits.requestTimeoutMs = 1000;
    limits.minBodyBytesPerSecond = 1024;
    limits.writeStallTimeoutMs = 1000;
    return limits;
}

void run(bool webSocket, QByteArrayView script)
{
    ConnectionBudget budget;
    budget.setLimits(smallLimits());
    QElapsedTimer clock;
    clock.start();
    qint64 later = 0;
    auto* socket = new FakeSocket;
    const HttpConnection::Handler handler = [](const HttpRequest& request) {
        HttpReply reply;
        reply.headers = {{"Content-Type", "text/plain"},
                         {"Content-Length", QByteArray::number(request.body.size())}};
        reply.body = request.body;
        return reply;
    };
    const WebSocketConnection::OriginCheck originCheck = [](const HttpRequest& request) {
        return request.hasHeader("Origin") ? HttpMessage::OriginRefused : QString();
    };
    QObject* connection = nullptr;
    WebSocketConnection* ws = nullptr;
    HttpConnection* http = nullptr;
    int waiting = 0;
    if (webSocket) {
        ws = new WebSocketConnection(socket, &budget, &clock, &originCheck);
        QObject::connect(ws, &WebSocketConnection::textMessage, ws, [&]() {
            ws->setWaitingMessages(++waiting, 4);
        });
        connection = ws;
    } else {
        http = new HttpConnection(socket, &handler, &budget, &clock);
        connection = http;
    }
    const auto checkDeadline = [&]() {
        const qint64 now = clock.elapsed() + later;
        if (ws)
            ws->checkDeadline(now);
        else
            http->checkDeadline(now);
    };
    qsizetype at = 0;
    while (at < script.size() && socket->state() == QAbstractSocket::ConnectedState) {
        const quint8 step = quint8(script[at++]) % 6;
        const quint8 value = at < script.size() ? quint8(script[at]) : 0;
        // The steps that take a value move past it.
        const qsizetype next = std::min(at + 1, script.size());
        switch (step) {
        case 0: {
            at = next;
            const qsizetype count = std::min<qsizetype>(value + 1, script.size() - at);
            socket->receive(script.sliced(at, count));
            at += count;
            break;
        }
        case 1:
            at = next;
            socket->take(64 * qint64(value));
            break;
        case 2:
            at = next;
            later += 50 * qint64(value);
            checkDeadline();
            break;
        case 3:
            QCoreApplication::sendPostedEvents();
            break;
        case 4:
            if (ws && waiting > 0) {
                for (; waiting > 0; --waiting)
                    ws->sendText(QStringLiteral("{\"result\":true}"));
                ws->setWaitingMessages(0, 4);
            }
            break;
        case 5:
            socket->hangUp();
            break;
        }
        check(budget.bytesHeld() >= 0 && budget.bytesHeld() <= budget.limits().maxBufferedBytes);
    }
    QCoreApplication::sendPostedEvents();
    socket->hangUp();
    QCoreApplication::sendPostedEvents();
    delete connection;
    check(budget.bytesHeld() == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    static int argc = 1;
    static char name[] = "fuzz_connection";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    run(data[0] & 1, QByteArrayView(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    return 0;
}
