/*
 * Talks to a running HTWSServer over a raw client socket, so that malformed, split and slow input
 * can be sent, and compares the answers. Tables give the bytes to send; describe turns each frame
 * that comes back into a line of text, and transcript joins the lines for comparison with the row.
 * Other tests cover deadlines, handshake heads and the limit on buffered bytes, and the last two
 * call WebSocketFrame directly, without a server. Server and client share one thread, so a wait
 * must let events run or the server cannot answer.
 */
#include "support/RawWebSocket.h"
#include "support/StartedServer.h"
#include "support/TestMain.h"

#include "core/server/HTWSServer.h"
#include "core/server/WebSocketFrame.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/ioctl.h>

#include <memory>
#include <vector>

using Args = QMap<QString, QString>;

namespace {

// Answers with its argument "i", so a reply tells which message it belongs to.
class Echo : public HTWSCommand
{
    Q_OBJECT
public:
    using HTWSCommand::HTWSCommand;
    bool processCommand(Referrer, QJsonObject& result, Args& args) override
    {
        // Lets the timing test prove that a message which never finished was not carried out
        // either.
        ++runs;
        result.insert("i", args.value("i"));
        return true;
    }
    int runs = 0;
};

// The code goes first, high byte before low: 1002 is 0x03EA and gives the bytes 03 EA, then the
// reason.
QByteArray closePayload(int code, const QByteArray& reason = {})
{
    return QByteArray(1, char(code >> 8)) + char(code & 0xFF) + reason;
}

// Builds the frames a proper client sends. Rows that need a missing mask or a reserved bit call
// RawWebSocket::frame themselves.
QByteArray frame(quint8 opcode, const QByteArray& payload, bool fin = true)
{
    return RawWebSocket::frame(opcode, payload, fin);
}

// One line per frame the server sent: what a row of a table expects.
QByteArray describe(quint8 opcode, const QByteArray& payload)
{
    // Binary payloads are cut down to their size and twelve digits of a hash, so a mismatch in
    // 70000 bytes still prints as a short line. A close is described by its code alone, and -1
    // stands for a close without one.
    switch (opcode) {
    case 0x1:
        return "text " + payload;
    case 0x2:
        return "binary " + QByteArray::number(payload.size()) + " "
               + QCryptographicHash::hash(payload, QCryptographicHash::Sha1).toHex().left(12);
    case 0x8:
        return "close " + QByteArray::number(RawWebSocket::Frame{true, 0x8, payload}.closeCode());
    case 0xA:
        return "pong " + payload;
    default:
        return "opcode " + QByteArray::number(opcode);
    }
}

// Compared byte for byte with the server's text, so the order of the keys and the lack of spaces
// count.
QByteArray reply(const QByteArray& i)
{
    return describe(0x1, R"({"i":")" + i + R"(","result":true})");
}

// Bytes that differ from their neighbours, so a payload unmasked at the wrong
// offset cannot come out right.
QByteArray pattern(qsizetype size)
{
    // The bytes of i * 7 alone would repeat every 256. The second term shifts them: byte 0 is 0,
    // while byte 256 is 1792 + 1 and so becomes 1.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

} // namespace

class TestWebSocketFrames : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    // Set by makeServer to the command of the server it has just started, so read it only while
    // that server lives.
    Echo* echo = nullptr;

    std::unique_ptr<HTWSServer> makeServer(const ServerLimits& limits)
    {
        return startedServerWith(root.path(), "Frames", limits, echo);
    }

    // Each byte in a segment of its own, taken in by the server before the next.
    static void sendBytewise(const HTWSServer& server, RawWebSocket& client,
                             const QByteArray& bytes)
    {
        QTcpSocket* peer = client.peerIn(server);
        QVERIFY(peer);
        // The server may drop the connection in the middle of the bytes, for example after a bad
        // frame. The pointer then turns null instead of dangling, and the loop below stops
        // waiting.
        const QPointer<QTcpSocket> alive(peer);
        // Small segments go out at once, not gathered while one is unanswered.
        client.socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        for (const char byte : bytes) {
            client.socket.write(&byte, 1);
            client.socket.flush();
            QElapsedTimer clock;
            clock.start();
            // Until the byte has left the client's kernel, the server's kernel and
            // the server's socket.
            for (;;) {
                // FIONREAD tells how many bytes wait unread in the server's kernel; bytesAvailable
                // covers those that Qt has already taken over. Both must be zero, along with the
                // client's unacknowledged bytes, before the next byte may go, or two bytes could
                // reach the parser together.
                int unread = 0;
                if (!alive || alive->state() != QAbstractSocket::ConnectedState
                    || ::ioctl(int(alive->socketDescriptor()), FIONREAD, &unread) != 0
                    || (client.unacknowledged() == 0 && unread == 0
                        && alive->bytesAvailable() == 0)
                    || clock.elapsed() > TestWaitGuardMs)
                    break;
                // The server reads on this thread, so without this call the byte would never be
                // taken in.
                QCoreApplication::processEvents();
            }
        }
    }

    // What the server sends until it closes, or `lines` frames have come.
    static QByteArray transcript(RawWebSocket& client, qsizetype lines, int timeoutMs)
    {
        // An early close or a timeout gives fewer lines than asked for, and the comparison then
        // shows what did come. The close itself is added before the loop ends, so it is part of
        // the text.
        QByteArrayList seen;
        while (seen.size() < lines) {
            const std::optional<RawWebSocket::Frame> next = client.read(timeoutMs);
            if (!next)
                break;
            seen << describe(next->opcode, next->payload);
            if (next->opcode == 0x8)
                break;
        }
        return seen.join('\n');
    }

private slots:
    void initTestCase() { QVERIFY(root.isValid()); }

    void framesAreReadAsTheProtocolHasThem_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("bytewise");
        QTest::addColumn<QByteArray>("expected");
        // Rows sent bytewise try the parser at every possible break. Large payloads go out in one
        // write, since a round of events per byte would take too long, and so do rows about
        // several frames in one packet.
        const QByteArray command = frame(0x1, "echo?i=7&less=1");
        const QByteArray big = pattern(70000);
        QTest::newRow("text") << command << true << reply("7");
        // A control frame may stand between the fragments of a message and is answered at once, so
        // the pong comes before the reply to the text.
        QTest::newRow("text in fragments around a ping")
            << frame(0x1, "echo?i=", false) + frame(0x9, "hi") + frame(0x0, "8&less=1") << true
            << "pong hi\n" + reply("8");
        // C3 A9 is one character. Neither fragment is valid UTF-8 by itself, so the check has to
        // carry its state from one fragment to the next.
        QTest::newRow("character split between fragments")
            << frame(0x1, "echo?less=1&i=\xC3", false) + frame(0x0, "\xA9") << true
            << reply("\xC3\xA9");
        // A payload of up to 125 bytes has its length in the second header byte. 300 needs the
        // 16-bit field, and 70000 in the next row the 64-bit one.
        QTest::newRow("binary, 16-bit length") << frame(0x2, pattern(300)) << true
                                               << describe(0x2, pattern(300));
        QTest::newRow("binary over 64 KiB") << frame(0x2, big) << false << describe(0x2, big);
        // 40001 is not a multiple of four, the length of the mask. Each frame starts its mask
        // afresh, so a server that went on counting through the message would unmask the second
        // part wrongly.
        QTest::newRow("binary over 64 KiB in fragments")
            << frame(0x2, big.first(40001), false) + frame(0x0, big.sliced(40001)) << false
            << describe(0x2, big);
        QTest::newRow("ping of 125 bytes") << frame(0x9, QByteArray(125, 'p')) << true
                                           << describe(0xA, QByteArray(125, 'p'));
        // The protocol allows control frames at most 125 payload bytes, so one more is a protocol
        // error, not a longer ping.
        QTest::newRow("ping of 126 bytes") << frame(0x9, QByteArray(126, 'p')) << true
                                           << QByteArray("close 1002");
        QTest::newRow("unasked pong is ignored") << frame(0xA, "x") + command << true
                                                 << reply("7");
        QTest::newRow("unmasked frame")
            << RawWebSocket::frame(0x1, "echo", true, false) << true << QByteArray("close 1002");
        QTest::newRow("reserved bit")
            << RawWebSocket::frame(0x1, "echo", true, true, 0x20) << true << QByteArray("close 1002");
        QTest::newRow("continuation first") << frame(0x0, "x") << true << QByteArray("close 1002");
        // While a message is unfinished its next data frame must be a continuation, so a new text
        // frame is refused.
        QTest::newRow("text in a text") << frame(0x1, "a", false) + frame(0x1, "b") << true
                                        << QByteArray("close 1002");
        // Text that cannot be UTF-8 ends the connection at once, not at its end.
        QTest::newRow("bad byte in an unfinished text")
            << frame(0x1, "echo?i=\xFF", false) << true << QByteArray("close 1007");
        // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 does not allow. C0 AF in
        // the next row spells a slash in two bytes where one is enough.
        QTest::newRow("surrogate") << frame(0x1, "\xED\xA0\x80") << true << QByteArray("close 1007");
        QTest::newRow("overlong form in a later fragment")
            << frame(0x1, "echo?i=", false) + frame(0x0, "\xC0\xAF", false) << true
            << QByteArray("close 1007");
        // E2 82 could still become a character, so it is the final bit of the frame that makes it
        // an error.
        QTest::newRow("text ends inside a character") << frame(0x1, "echo?i=\xE2\x82") << true
                                                      << QByteArray("close 1007");
        // What came before a bad frame in the same packet is still answered.
        QTest::newRow("command before a bad frame")
            << command + frame(0x3, "x") << false << reply("7") + "\nclose 1002";
        QTest::newRow("echo before a bad frame")
            << frame(0x2, "abc") + RawWebSocket::frame(0x1, "x", true, false) << false
            << describe(0x2, "abc") + "\nclose 1002";
        // Sent code, then the code in the answer. 1004, 1005, 1006 and 1015 must not be sent in a
        // close frame, 1016 to 2999 are not in use here, and 999 and 5000 lie outside the ranges:
        // these get 1002. The others come back unchanged.
        const QList<std::pair<int, int>> codes{
            {1000, 1000}, {1001, 1001}, {1003, 1003}, {1007, 1007}, {1011, 1011},
            {1014, 1014}, {3000, 3000}, {4999, 4999}, {999, 1002},  {1004, 1002},
            {1005, 1002}, {1006, 1002}, {1015, 1002}, {1016, 1002}, {2999, 1002},
            {5000, 1002}};
        for (const auto& [code, answer] : codes)
            QTest::addRow("close %d", code) << frame(0x8, closePayload(code, "bye")) << true
                                            << "close " + QByteArray::number(answer);
        QTest::newRow("close without a code") << frame(0x8, {}) << true << QByteArray("close -1");
        // A close payload is either empty or starts with a two-byte code, so one byte is an error.
        QTest::newRow("close of one byte") << frame(0x8, "\x03") << true << QByteArray("close 1002");
        // C3 needs a continuation byte and a bracket is none. Inside a close this is answered with
        // 1002, not with the 1007 used for bad text.
        QTest::newRow("close reason not UTF-8") << frame(0x8, closePayload(1000, "\xC3(")) << true
                                                << QByteArray("close 1002");
    }
    void framesAreReadAsTheProtocolHasThem()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, bytewise);
        QFETCH(QByteArray, expected);
        ServerLimits limits;
        // Far from every deadline: the rows differ in framing only.
        limits.requestTimeoutMs = 60000;
        limits.idleTimeoutMs = 60000;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket())), 101);
        if (bytewise)
            sendBytewise(*server, client, bytes);
        else
            client.socket.write(bytes);
        // The row's line breaks tell how many frames to wait for, so reading ends as soon as the
        // last expected one is there.
        QCOMPARE(transcript(client, expected.count('\n') + 1, TestWaitGuardMs), expected);
        if (expected.contains("close")) {
            QVERIFY(client.waitClosed());
            // A closed connection must give back what it counted towards the server's buffer
            // limit, even if it ended inside a message.
            QTRY_COMPARE(server->bufferedBytes(), 0);
        }
    }

    void framesAndMessagesAreTimedFromTheirFirstByte_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<int>("gapMs");
        const QByteArray ping = frame(0x9, QByteArray(125, 'p'));
        QByteArrayList bytes;
        for (const char byte : ping)
            bytes << QByteArray(1, byte);
        QTest::newRow("ping one byte at a time") << bytes << 100;
        // The first six bytes are two of header and four of mask. The header is then complete at
        // once, and just the payload is slow.
        QByteArrayList payload{ping.first(6)};
        for (const char byte : ping.sliced(6))
            payload << QByteArray(1, byte);
        QTest::newRow("ping's payload one byte at a time") << payload << 100;
        QByteArrayList chunks{frame(0x1, "echo?i=", false)};
        for (int i = 0; i < 30; ++i)
            chunks << frame(0x0, "1", false);
        // Each frame arrives whole, but the message has no last fragment. Its 30 chunks spread
        // over about 3 s, far beyond the 400 ms allowed, so time has to run from the first
        // fragment.
        QTest::newRow("message in chunks each in time") << chunks << 100;
        QByteArrayList pings{frame(0x1, "echo?i=", false)};
        for (int i = 0; i < 30; ++i)
            pings << frame(0x9, "still here");
        // Complete pings in between must not restart the time of the unfinished text.
        QTest::newRow("pings between fragments") << pings << 100;
    }
    void framesAndMessagesAreTimedFromTheirFirstByte()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(int, gapMs);
        ServerLimits limits;
        limits.requestTimeoutMs = 400;
        limits.idleTimeoutMs = 60000;
        // So that the time allowed hardly grows with the bytes that came.
        limits.minBodyBytesPerSecond = 64 * ServerLimits::MiB;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket())), 101);
        int closeCode = 0;
        for (const QByteArray& piece : std::as_const(pieces)) {
            client.socket.write(piece);
            // Pongs may come; a close ends the row.
            for (QElapsedTimer gap; !gap.isValid() || gap.elapsed() < gapMs;) {
                if (!gap.isValid())
                    gap.start();
                const std::optional<RawWebSocket::Frame> next =
                    client.read(int(std::max<qint64>(1, gapMs - gap.elapsed())));
                if (next && next->opcode == 0x8)
                    closeCode = next->closeCode();
                if (closeCode != 0 || client.socket.state() != QAbstractSocket::ConnectedState)
                    break;
            }
            if (closeCode != 0)
                break;
        }
        // 1008 tells a missed deadline from a framing error, which would give 1002.
        QCOMPARE(closeCode, 1008);
        QCOMPARE(echo->runs, 0);
    }

    // However long a frame or message takes, bytes that keep coming at the least rate
    // allowed keep it alive: its time grows with every byte that came.
    void framesThatKeepComingAtTheLeastRateArriveWhole_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        const QByteArray payload = pattern(16 * 1024);
        const QByteArray one = frame(0x2, payload);
        QByteArrayList frameInPieces;
        // mid clips the last piece to what is left, so the frame goes out whole although its
        // header makes it longer than 16 KiB.
        for (qsizetype at = 0; at < one.size(); at += 1024)
            frameInPieces << one.mid(at, 1024);
        QTest::newRow("one frame") << frameInPieces;
        QByteArrayList fragments;
        // The first fragment carries the binary opcode and the later ones 0. The final bit is set
        // at offset 15360, where 15360 + 1024 reaches the 16384 bytes.
        for (qsizetype at = 0; at < payload.size(); at += 1024)
            fragments << frame(at == 0 ? 0x2 : 0x0, payload.mid(at, 1024),
                               at + 1024 >= payload.size());
        QTest::newRow("fragments") << fragments;
    }
    void framesThatKeepComingAtTheLeastRateArriveWhole()
    {
        QFETCH(QByteArrayList, pieces);
        ServerLimits limits;
        limits.requestTimeoutMs = 400;
        limits.idleTimeoutMs = 60000;
        // Each kilobyte buys a second, and one comes every tenth of a second: the 16 pieces
        // take four times the request time, and a loaded machine may hold the test up for most
        // of a second between two of them without the frame falling behind the least rate.
        limits.minBodyBytesPerSecond = 1024;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket())), 101);
        std::optional<RawWebSocket::Frame> answer;
        for (const QByteArray& piece : std::as_const(pieces)) {
            // The read below also sets the pace of 100 ms a piece, so the sending takes about 1.6
            // s against a request time of 400 ms.
            client.socket.write(piece);
            // Nothing comes back before the message is whole, unless the server gives up.
            answer = client.read(100);
            if (answer)
                break;
        }
        // The echo may need longer than the 100 ms that followed the last piece, so it gets one
        // more, longer read.
        if (!answer)
            answer = client.read();
        QVERIFY(answer.has_value());
        QCOMPARE(describe(answer->opcode, answer->payload), describe(0x2, pattern(16 * 1024)));
    }

    void handshakeHeadsAreReadAsStrictlyAsRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // A head that is accepted. Rows change copies of it, because replace works in place, or
        // add a header through handshake.
        const QByteArray good = RawWebSocket::handshake();
        QTest::newRow("good") << good << 101;
        QTest::newRow("bare LF line ends") << QByteArray(good).replace("\r\n", "\n") << 400;
        QTest::newRow("one bare LF") << QByteArray(good).replace("Upgrade\r\n", "Upgrade\n")
                                     << 400;
        // handshake already sends a key. A second, different one leaves open which to answer, so
        // it is refused; the next row repeats the same value and is accepted.
        QTest::newRow("two different keys")
            << RawWebSocket::handshake("Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n") << 400;
        QTest::newRow("the same key twice")
            << RawWebSocket::handshake("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") << 101;
        QTest::newRow("one header over the cap")
            << RawWebSocket::handshake("X-Pad: " + QByteArray(70 * 1024, 'a') + "\r\n") << 431;
        // No line is long here; the 2000 lines together go over the cap, so the sum has to be
        // counted too.
        QTest::newRow("headers over the cap together")
            << RawWebSocket::handshake(QByteArray("X-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n")
                                           .repeated(2000))
            << 431;
        // 5000 bytes exceed the maxUrlBytes of 4096 set below, and a target has a status of its
        // own, 414 instead of 431.
        QTest::newRow("target over the cap")
            << QByteArray(good).replace("GET / ", "GET /" + QByteArray(5000, 'a') + " ") << 414;
    }
    void handshakeHeadsAreReadAsStrictlyAsRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        ServerLimits limits;
        limits.maxUrlBytes = 4096;
        const auto server = makeServer(limits);
        QVERIFY(server);
        RawWebSocket client;
        QCOMPARE(client.open(quint16(server->portWebSocket()), request), status);
        if (status != 101)
            QVERIFY(client.waitClosed());
        // Holds for accepted heads as well: once the handshake is done, its bytes no longer count.
        QTRY_COMPARE(server->bufferedBytes(), 0);
    }

    void unfinishedHandshakesCountInTheBudget()
    {
        // The unfinished heads are still held when the late one comes only if this machine
        // gets there within the request time: a try where it did not proves nothing and is
        // made again with twice the time.
        for (int requestMs = 1500;; requestMs *= 2) {
            QElapsedTimer clock;
            clock.start();
            // An empty string means that the heads may still be taken in; a text ends the wait
            // with that reason. Past the request time the server drops unfinished heads, and the
            // expected sum could not be reached any more.
            const EventSource inTime([&]() {
                return clock.elapsed() < requestMs ? QString() : QStringLiteral("too slow");
            });
            ServerLimits limits;
            // Room for three heads but not four. A head of 15 pages holds 61440 bytes, so three
            // take 184320 of the 204800 allowed, and a fourth would need 245760.
            limits.maxBufferedBytes = 200 * ServerLimits::KiB;
            limits.requestTimeoutMs = requestMs;
            const auto server = makeServer(limits);
            QVERIFY(server);
            const quint16 port = quint16(server->portWebSocket());
            const QByteArray head =
                RawWebSocket::handshake("X-Pad: " + QByteArray(60000, 'a') + "\r\n");
            // Everything but the empty line that ends the head.
            const QByteArray unfinished = head.chopped(2);
            // Each counts what it holds: the bytes that came, in whole pages.
            const qint64 held = (unfinished.size() + 4095) / 4096 * 4096;
            std::vector<std::unique_ptr<RawWebSocket>> waiting;
            bool allHeld = true;
            for (int i = 0; i < 3 && allHeld; ++i) {
                waiting.push_back(std::make_unique<RawWebSocket>());
                waiting.back()->socket.connectToHost(QHostAddress::LocalHost, port);
                QVERIFY(waiting.back()->socket.waitForConnected(TestWaitGuardMs));
                waiting.back()->socket.write(unfinished);
                // Waiting for the exact sum after each head makes sure that the server has read it
                // whole before the next one connects.
                allHeld = bool(waitWhile(
                    [&]() { return server->bufferedBytes() == (i + 1) * held; }, {inTime}));
            }
            RawWebSocket late;
            // This head is complete and would be accepted by itself; it is refused because the
            // three waiting ones have used up the budget.
            const int lateStatus = allHeld ? late.open(port, head) : 0;
            // A slow try is repeated with a new server and twice the time. Once requestMs reaches
            // an eighth of the wait guard no further try is made, and the checks below decide.
            if (clock.elapsed() >= requestMs && requestMs < TestWaitGuardMs / 8) {
                qInfo("%lld ms to hold three heads and open a fourth: again with %d ms",
                      clock.elapsed(), 2 * requestMs);
                continue;
            }
            QVERIFY(allHeld);
            QCOMPARE(lateStatus, 503);
            QCOMPARE(server->bufferedBytes(), 3 * held);
            // A finished head gives its bytes back; the others go at their deadline.
            waiting.front()->socket.write("\r\n");
            QTRY_COMPARE(server->bufferedBytes(), 2 * held);
            QVERIFY(waiting.back()->waitClosed());
            QTRY_COMPARE(server->bufferedBytes(), 0);
            return;
        }
    }

    void closeReasonsAreCutBetweenCharacters_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("bytes");
        // A control frame holds 125 bytes and the code takes two, so 123 are left for the reason.
        // 62 two-byte characters need 124 and are cut to 61, or 122 bytes; 31 four-byte ones also
        // need 124 and are cut to 30, or 120 bytes.
        QTest::newRow("ASCII") << QString(200, 'a') << 123;
        QTest::newRow("two-byte characters") << QString(62, QChar(0xE9)) << 122;
        QTest::newRow("three-byte characters, whole") << QString(41, QChar(0x20AC)) << 123;
        QTest::newRow("three-byte characters") << QString(42, QChar(0x20AC)) << 123;
        QTest::newRow("four-byte characters") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(31)
                                              << 120;
        QTest::newRow("short") << QString::fromUtf8("\xC3\xA9t\xC3\xA9") << 5;
    }
    void closeReasonsAreCutBetweenCharacters()
    {
        QFETCH(QString, reason);
        QFETCH(int, bytes);
        const QByteArray close = WebSocketFrame::encodeClose(1008, reason.toUtf8());
        // Two bytes of header, two of code, then the reason. The second byte equals the plain
        // length, so the mask bit is clear, as it must be in frames from a server.
        QCOMPARE(close.size(), 2 + 2 + bytes);
        QCOMPARE(quint8(close[1]), quint8(2 + bytes));
        const QByteArray cut = close.sliced(4);
        QVERIFY(WebSocketFrame::isUtf8(cut));
        QVERIFY(reason.toUtf8().startsWith(cut));
    }

    void utf8IsCheckedAsItArrives_data()
    {
        QTest::addColumn<QByteArray>("text");
        // How many bytes from the start can be fed before one is refused. A text may get through
        // to its end and still not be whole, as the row that is cut short shows.
        QTest::addColumn<int>("validUpTo");
        QTest::addColumn<bool>("whole");
        QTest::newRow("ASCII") << QByteArray("plain") << 5 << true;
        QTest::newRow("every length of character")
            << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") << 10 << true;
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << 4 << true;
        // F4 may start a character, but 90 after it would lead past U+10FFFF, so the second byte
        // is refused and one was good.
        QTest::newRow("past the highest") << QByteArray("\xF4\x90\x80\x80") << 1 << false;
        QTest::newRow("overlong two bytes") << QByteArray("a\xC0\xAF") << 1 << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << 1 << false;
        QTest::newRow("overlong four bytes") << QByteArray("\xF0\x80\x80\xAF") << 1 << false;
        QTest::newRow("surrogate") << QByteArray("ab\xED\xA0\x80") << 3 << false;
        QTest::newRow("stray continuation") << QByteArray("ab\x80") << 2 << false;
        QTest::newRow("byte never in UTF-8") << QByteArray("\xFE") << 0 << false;
        QTest::newRow("cut short") << QByteArray("ab\xE2\x82") << 4 << false;
    }
    void utf8IsCheckedAsItArrives()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, validUpTo);
        QFETCH(bool, whole);
        QCOMPARE(WebSocketFrame::isUtf8(text), whole);
        // However the text is split, it is refused at the first byte that cannot be
        // UTF-8, and not before.
        for (qsizetype split = 0; split <= text.size(); ++split) {
            // The state remembers an unfinished character between calls, so each split needs a new
            // one.
            WebSocketFrame::Utf8State state;
            const bool first = state.feed(QByteArrayView(text).first(split));
            // With ab ED A0 80 three bytes are good: the splits at 0 to 3 pass and those at 4 and
            // 5 fail.
            QCOMPARE(first, split <= validUpTo);
            // A refused byte makes feed return false; a text that just stops inside a character
            // passes feed and is caught by complete. After a refusal in the first part there is
            // nothing more to check.
            if (first)
                QCOMPARE(state.feed(QByteArrayView(text).sliced(split)) && state.complete(), whole);
        }
    }
};

TARVEX_TEST_MAIN(TestWebSocketFrames)
#include "tst_websocketframes.moc"
