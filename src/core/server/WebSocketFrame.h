#pragma once

#include "core/server/HttpMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The WebSocket framing of RFC 6455 as a server reads and writes it: no extensions,
// client frames always masked, control frames short and whole.
namespace WebSocketFrame {

enum Opcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Close codes the server sends.
enum CloseCode : quint16 {
    NormalClosure = 1000,
    GoingAway = 1001,
    ProtocolError = 1002,
    InvalidData = 1007,
    PolicyViolation = 1008,
    TooBig = 1009,
    TryAgainLater = 1013,
};

struct Header
{
    bool fin = false;
    quint8 opcode = 0;
    quint64 length = 0;
    quint8 mask[4] = {0, 0, 0, 0};
    // Bytes of the header itself, 2 to 14.
    int size = 0;
};

enum class Result { Incomplete, Frame, Error };

// Reads the header at the start of `data`. On Error, `closeCode` tells why: a
// frame that breaks the protocol, or one longer than `maxLength`.
Result parseHeader(QByteArrayView data, quint64 maxLength, Header& header, quint16& closeCode);

// Unmasks `size` payload bytes that start `offset` bytes into the payload.
void unmask(char* data, qint64 size, const quint8 mask[4], quint64 offset);

// One whole unmasked frame, as a server sends it.
QByteArray encode(quint8 opcode, QByteArrayView payload);
QByteArray encodeClose(quint16 code, QByteArrayView reason = {});

// Whether a close frame's payload is one a peer may send: empty, or a known code
// followed by UTF-8 text.
bool validClosePayload(QByteArrayView payload);
bool isUtf8(QByteArrayView text);

// The handshake reply to an upgrade request: 101 with the accept key, or 400 for a
// request that is no valid opening handshake (426 for another protocol version).
HttpReply handshakeReply(const HttpRequest& request);
// The Sec-WebSocket-Accept value for a client's key.
QByteArray acceptKey(QByteArrayView key);

} // namespace WebSocketFrame
