// Writes a seed corpus for fuzz_connection: scripts of clients that finish a
// request or handshake, trickle it, pipeline, send frames of every kind, stop
// reading their replies or go away in the middle (see fuzz_connection.cpp for
// the script's steps).
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

#include "SeedFrame.h"

namespace {

// Each seed is a byte string joined from three parts: a first byte that picks the connection kind,
// the client bytes that sent() cuts into Send steps, and single steps from step(). main lists
// these scripts and writes one file for each. The values here must stay equal to the case numbers
// in the fuzz target's run(), or the scripts would replay as different actions.
enum Step : char { Send = 0, Take = 1, Wait = 2, Events = 3, Run = 4, HangUp = 5 };

// The bytes as the client sends them, `piece` at a time, the event loop running
// after each piece.
QByteArray sent(const QByteArray& bytes, int piece = 256)
{
    QByteArray script;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const QByteArray part = bytes.mid(at, piece);
        script += char(Send);
        // The target reads this byte as count minus one, so a full 256-byte piece is stored as
        // 255. That keeps `piece` within 1 to 256: 0 would never advance the loop, and a longer
        // piece would not fit the byte.
        script += char(part.size() - 1);
        script += part;
        script += char(Events);
    }
    return script;
}

// Take and Wait need a value, because the target consumes the byte after them; the other kinds
// must go without, or that byte would run as a step of its own. Values end at 255: step(Wait, 30)
// gives the bytes 2 and 30, which is 1500 ms.
QByteArray step(Step kind, int value = -1)
{
    QByteArray bytes(1, char(kind));
    if (value >= 0)
        bytes += char(value);
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("corpus");
    QDir().mkpath(folder);
    const QByteArray handshake =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // Built by count, since a "\0" literal would be measured as an empty string and the choosing
    // byte lost.
    const QByteArray http = QByteArray(1, '\0');
    const QByteArray ws = QByteArray(1, '\1');
    // Sizes and waits are set against the target's smallLimits(): the 600-byte header passes the
    // 512 cap, and Wait 80 is 4000 ms against an idle limit of 3000.
    const QList<QByteArray> scripts{
        http + sent("GET /help HTTP/1.1\r\nHost: h\r\n\r\n") + step(Take, 255),
        http + sent(QByteArray("GET /a HTTP/1.1\r\nHost: h\r\n\r\n").repeated(8)) + step(Take, 4)
            + step(Events) + step(Take, 255) + step(Events),
        http + sent("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 300\r\n\r\n", 1)
            + step(Wait, 30) + sent(QByteArray(300, 'b'), 7) + step(Take, 255),
        http + sent("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
            + step(Take, 255),
        http + sent("GET /x HTTP/1.1\r\nX: " + QByteArray(600, 'h') + "\r\n\r\n"),
        http + sent("POST /x HTTP/1.1\r\nContent-Length: 2000\r\n\r\n" + QByteArray(2000, 'p'))
            + step(Wait, 255) + step(HangUp),
        ws + sent(handshake) + sent(frame(0x1, "help")) + step(Run) + step(Take, 255),
        ws + sent(handshake, 1) + step(Wait, 10) + step(Take, 255),
        ws + sent(QByteArray(handshake).replace("\r\n", "\n")),
        ws + sent(handshake) + sent(frame(0x1, "a", false) + frame(0x9, "p") + frame(0x0, "b"))
            + step(Run) + step(Take, 255),
        ws + sent(handshake) + sent(frame(0x1, "cmd") + frame(0x3, "bad")) + step(Run)
            + step(Events),
        ws + sent(handshake) + sent(frame(0x2, QByteArray(1000, 'e')), 100)
            + sent(frame(0x2, QByteArray(1000, 'f'))) + step(Wait, 40) + step(Take, 8)
            + step(Wait, 40),
        ws + sent(handshake) + sent(frame(0x9, QByteArray(125, 'p')), 1) + step(Wait, 100),
        ws + sent(handshake) + sent(frame(0x1, "ok?\xC3", false) + frame(0x0, "\xA9"))
            + step(Run) + sent(frame(0x8, QByteArray("\x03\xE8") + "bye")),
        ws + sent(handshake) + sent(frame(0x1, "\xFF", false)),
        ws + sent(handshake) + step(Wait, 80) + step(Events) + step(Wait, 80),
    };
    int index = 0;
    for (const QByteArray& script : scripts) {
        // Two padded digits keep name order equal to list order, seed-01 to seed-16.
        QFile file(QStringLiteral("%1/seed-%2").arg(folder).arg(++index, 2, 10, QChar('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return 1;
    }
    return 0;
}
