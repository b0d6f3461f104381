#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What one client may ask of the command server, so that a slow, idle or hostile
// client cannot starve the others or the application: sizes in bytes, times in ms.
struct ServerLimits
{
    static constexpr qint64 KiB = 1024;
    static constexpr qint64 MiB = 1024 * KiB;

    // An HTTP request body and a WebSocket message; far above a file written
    // through the exchange commands.
    qint64 maxBodyBytes = 64 * MiB;
    // A command sent as a WebSocket text message; commands are small, and a larger
    // one is refused before it is parsed.
    qint64 maxCommandBytes = 1 * MiB;
    // The request target (path and query) of an HTTP request.
    qint64 maxUrlBytes = 1 * MiB;
    // The header lines of an HTTP request together.
    qint64 maxHeaderBytes = 64 * KiB;
    // Request bytes held by all HTTP connections and WebSocket messages (whole or
    // still arriving), and reply bytes waiting to be written, together; a request or
    // a reply that would pass it is refused.
    qint64 maxBufferedBytes = 256 * MiB;
    // Of maxBufferedBytes, held for clients on this machine only, so that clients of
    // other computers that fill the rest never lock out the operator.
    qint64 loopbackReserveBytes = 32 * MiB;
    // Of maxBufferedBytes, the most one computer other than this one may hold (whatever
    // addresses of this machine's links it comes from; beyond a router, an IPv4 address or
    // an IPv6 /64), so that one that floods the server leaves the rest to the others, as
    // maxConnectionsPerPeer leaves them connections.
    qint64 maxBufferedBytesPerPeer = 128 * MiB;
    // Replies waiting to be sent on one connection; past it the connection is not
    // read until the client takes them.
    qint64 maxWriteBacklogBytes = 4 * MiB;
    // The files of the exchange folder together, which clients write through the
    // commands; a write that would pass it is refused, so clients cannot fill the disk
    // that recordings go to.
    qint64 maxExchangeFolderBytes = 1024 * MiB;

    // A connection that sends nothing for this long between requests is closed,
    // as the keep-alive header of static files announces. A WebSocket connection
    // that sends no message for this long, nor takes its replies at the rate below, is
    // pinged, and closed when no pong comes within requestTimeoutMs; its own pings do
    // not answer.
    int idleTimeoutMs = 30000;
    // The headers of a request must arrive within this; so must a WebSocket
    // handshake, and every WebSocket frame and message once begun.
    int requestTimeoutMs = 10000;
    // A request body or WebSocket frame or message must arrive within
    // requestTimeoutMs plus one second for every this many bytes received, however
    // it is paced; a client must take its replies at this rate too, or be idle.
    qint64 minBodyBytesPerSecond = 64 * KiB;
    // A connection whose replies stay over the write backlog this long, without
    // shrinking at the rate above, is closed.
    int writeStallTimeoutMs = 10000;

    // Open connections of both listeners, in all and from one host (as for
    // maxBufferedBytesPerPeer).
    int maxConnections = 512;
    int maxConnectionsPerPeer = 256;
    // Beyond maxConnections, held for clients on this machine only, so that a full
    // table never locks out the operator.
    int loopbackReserve = 32;

    // Origins of web pages besides the server's own that may use it, as
    // "scheme://host[:port]"; "*" allows every page.
    QStringList allowedOrigins;
};
