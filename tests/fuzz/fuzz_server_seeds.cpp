// Writes a seed corpus for fuzz_server: the request and frame shapes that once
// slipped through or tied the server up, each behind its side's first byte.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

#include "SeedFrame.h"

// The content is fixed and the names are numbered from zero, so a second run into the same folder
// overwrites the seeds of the first instead of adding to them.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("corpus");
    QDir().mkpath(folder);
    // Ends after a header line, without the blank line that closes a request head. An entry below
    // can therefore append "\r\n" to finish it, or one more header and then the blank line.
    const QByteArray handshake =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // The first entry is one buffer holding twenty requests back to back. The entry with another
    // key edits a copy, because replace() works in place and handshake is shared.
    const QList<QByteArray> requests{
        QByteArray("GET /help HTTP/1.1\r\nHost: h\r\n\r\n").repeated(20),
        "POST /writefile?name=evil.html HTTP/1.1\r\nOrigin: http://evil.example\r\n"
        "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\n<b>x</b>",
        "POST /x HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc",
        "POST /x HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n",
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n+3\r\nabc\r\n0\r\n\r\n",
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n0\r\nT: t\r\n\r\n"
        "GET /y HTTP/1.1\r\n\r\n",
        "POST /x HTTP/1.1\r\nTransfer-Encoding: xchunked\r\n\r\n",
        "POST /x HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3\r\nabc\r\n0\r\n\r\n",
        "GET /files/a%00b.txt HTTP/1.1\r\n\r\n",
        handshake + "\r\n",
        handshake + "Origin: http://evil.example\r\n\r\n",
        QByteArray(handshake).replace("dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ=") + "\r\n",
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n",
    };
    // The close payload is written as two literals because a hex escape takes every hex digit that
    // follows: "\xe8bye" would swallow the b.
    const QList<QByteArray> frames{
        frame(0x1, "{\"command\":\"help\"}"),
        frame(0x1, "help", true, false),
        frame(0x1, "help", true, true, 0x40),
        frame(0x1, "hel", false) + frame(0x9, "p") + frame(0x0, "p"),
        frame(0x2, QByteArray(70000, 'b'), false),
        frame(0x9, QByteArray(125, 'p')).repeated(8),
        frame(0x9, "x", false),
        frame(0x8, QByteArray("\x03\xe8" "bye", 5)),
        frame(0x8, "\x03"),
        frame(0x1, "\xff\xfe"),
        frame(0x0, "orphan"),
        frame(0x3, "reserved opcode"),
    };
    // Runs on across both lists: requests become seed0 to seed13 and frames seed14 to seed25, so
    // an added request shifts the frame numbers.
    int n = 0;
    const auto write = [&](char side, const QByteArray& bytes) {
        QFile file(folder + QStringLiteral("/seed%1").arg(n++));
        if (file.open(QIODevice::WriteOnly))
            file.write(side + bytes);
    };
    for (const QByteArray& request : requests)
        write('\0', request);
    for (const QByteArray& bytes : frames)
        write('\1', bytes);
    return 0;
}
