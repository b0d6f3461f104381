#pragma once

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
    // The request target (path and query) of an HTTP request.
    qint64 maxUrlBytes = 1 * MiB;
    // The header lines of an HTTP request together.
    qint64 maxHeaderBytes = 64 * KiB;
    // Request bytes held by all HTTP connections and queued WebSocket messages
    // together; a request that would pass it is refused.
    qint64 maxBufferedBytes = 256 * MiB;

    // A connection that sends nothing for this long between requests is closed,
    // as the keep-alive header of static files announces.
    int idleTimeoutMs = 30000;
    // The headers of a request, and each pause within its body, must arrive
    // within this; so must a WebSocket handshake.
    int requestTimeoutMs = 10000;

    // Open connections of both listeners, in all and from one address.
    int maxConnections = 512;
    int maxConnectionsPerPeer = 256;
};
