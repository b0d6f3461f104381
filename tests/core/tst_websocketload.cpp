#include "support/PeakMemory.h"
#include "support/RawWebSocket.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

using Args = QMap<QString, QString>;

namespace {

// Tells the test when it runs.
class Count : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject&, Args&) override
    {
        if (onRun)
            onRun();
        return true;
    }
    std::function<void()> onRun;
};

// A client on a bare non-blocking descriptor that sends one large binary message
// from one small buffer and never reads, so that only the server holds what it
// sent: neither Qt nor this process keeps a copy.
class Flood
{
public:
    Flood(quint16 port, qint64 size) : left(size)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        // All-zero mask: the masked payload is the zeros of the buffer.
        pending = RawWebSocket::handshake() + "\x82\xFF" + QByteArray(12, '\0');
        for (int i = 0; i < 8; ++i)
            pending[pending.size() - 5 - i] = char((quint64(size) >> (8 * i)) & 0xFF);
    }
    ~Flood() { ::close(fd); }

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

} // namespace

class TestWebSocketLoad : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    Count* count = nullptr;

    std::unique_ptr<HTWSServer> makeServer(const ServerLimits& limits)
    {
        return startedServerWith(root.path(), "Load", limits, count);
    }

private slots:
    void initTestCase() { QVERIFY(root.isValid()); }

    void echoesOfClientsThatNeverReadStayWithinTheBudget()
    {
        // One after another, each sending 30 MB to be echoed and never reading:
        // uncounted echoes would pin 1.8 GB.
        constexpr int Clients = 60;
        constexpr qint64 Size = 30 * ServerLimits::MiB;
        ServerLimits limits;
        // Room for two echoes; little is left for the clients refused after them.
        limits.maxBufferedBytes = 2 * Size + 1 * ServerLimits::MiB;
        // Not the stall rule but the budget lets the clients go here.
        limits.writeStallTimeoutMs = 600000;
        const auto server = makeServer(limits);
        QVERIFY(server);
        const quint16 port = quint16(server->portWebSocket());
        const qint64 before = peakMemoryBytes();
        std::vector<std::unique_ptr<Flood>> done;
        std::unique_ptr<Flood> current;
        int started = 0;
        int whole = 0;
        qint64 mostHeld = 0;
        QElapsedTimer clock;
        clock.start();
        while (started < Clients || current) {
            if (!current) {
                current = std::make_unique<Flood>(port, Size);
                ++started;
            }
            bool complete = false;
            if (!current->pump(complete)) {
                whole += complete;
                // Kept open and never read.
                done.push_back(std::move(current));
            }
            QCoreApplication::processEvents();
            mostHeld = std::max(mostHeld, server->bufferedBytes());
            QVERIFY2(clock.elapsed() < 90000, "the clients did not finish in time");
        }
        const qint64 growth = peakMemoryBytes() - before;
        QVERIFY(whole >= 1);
        // A reply may be counted only once written, so one can pass the limit.
        QVERIFY2(mostHeld <= limits.maxBufferedBytes + Size + 14,
                 qPrintable(QString::number(mostHeld)));
        // The budget, one echo past it, one message being turned into its echo, and
        // room for the rest: far from the 1.8 GB the echoes would take uncounted.
        if (PeakMemoryTells)
            QVERIFY2(growth < limits.maxBufferedBytes + 2 * Size + 32 * ServerLimits::MiB,
                     qPrintable(QString::number(growth)));
        done.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->bufferedBytes(), 0, 30000);
    }

    void aSlowSteadyReaderGetsItsWholeEcho()
    {
        ServerLimits limits;
        limits.maxWriteBacklogBytes = 256 * ServerLimits::KiB;
        limits.writeStallTimeoutMs = 1500;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket())), 101);
        client.socket.setReadBufferSize(64 * 1024);
        client.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        // Far more than the kernel holds, taken at about 2 MB/s: longer than the
        // stall time, but always moving.
        QByteArray payload(12 * ServerLimits::MiB, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 13 + i / 4093);
        client.send(0x2, payload);
        const qsizetype expected = payload.size() + 10;
        QByteArray got;
        QTimer reader;
        connect(&reader, &QTimer::timeout, this,
                [&]() { got += client.socket.read(64 * 1024); });
        reader.start(30);
        QTRY_VERIFY_WITH_TIMEOUT(got.size() >= expected
                                     || client.socket.state() != QAbstractSocket::ConnectedState,
                                 60000);
        reader.stop();
        got += client.socket.readAll();
        QCOMPARE(got.size(), expected);
        QCOMPARE(got.first(2), QByteArray("\x82\x7F"));
        QVERIFY(got.sliced(10) == payload);
    }

    void everyFrameCountsTowardsATurn()
    {
        const auto server = makeServer(ServerLimits());
        QVERIFY(server);
        RawWebSocket flood;
        RawWebSocket other;
        QCOMPARE(flood.open(quint16(server->portWebSocket())), 101);
        QCOMPARE(other.open(quint16(server->portWebSocket())), 101);
        QTcpSocket* floodIn = flood.peerIn(*server);
        QVERIFY(floodIn);
        // The pongs the server has written to the flood, counted when the command runs.
        qint64 written = 0;
        qint64 pongsBefore = -1;
        connect(floodIn, &QTcpSocket::bytesWritten, this, [&](qint64 bytes) { written += bytes; });
        count->onRun = [&]() { pongsBefore = (written + floodIn->bytesToWrite()) / 2; };
        // A socket's read buffer of empty pings, and a command beside them, both with
        // the server's kernel before the server reads either.
        const QByteArray ping = RawWebSocket::frame(0x9, {});
        const int pings = int(64 * 1024 / ping.size());
        flood.socket.write(ping.repeated(pings));
        other.send(0x1, "count");
        flood.socket.flush();
        other.socket.flush();
        QElapsedTimer clock;
        clock.start();
        while ((flood.unacknowledged() != 0 || other.unacknowledged() != 0)
               && clock.elapsed() < 5000)
            QThread::yieldCurrentThread();
        QTRY_VERIFY(pongsBefore >= 0);
        QVERIFY2(pongsBefore < pings / 2, qPrintable(QString::number(pongsBefore)));
        qint64 pongBytes = 0;
        QTRY_COMPARE(pongBytes += flood.socket.readAll().size(), 2 * pings);
    }
};

TARVEX_TEST_MAIN(TestWebSocketLoad)
#include "tst_websocketload.moc"
