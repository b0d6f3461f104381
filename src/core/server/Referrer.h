#pragma once

// Where a server command came from.
enum class Referrer : int {
    Http = 0,
    // A WebSocket message or a message typed into the server by hand.
    WebSocket = 1,
};
