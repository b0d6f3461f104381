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
// The header of such a frame alone, so that a large payload is sent without a copy.
QByteArray encodeHeader(quint8 opcode, qint64 length);
QByteArray encodeClose(quint16 code, QByteArrayView reason = {});

// Whether a close frame's payload is one a peer may send: empty, or a known code
// followed by UTF-8 text.
bool validClosePayload(QByteArrayView payload);
bool isUtf8(QByteArrayView text);

// Where UTF-8 validation stands between the pieces of one text, so that a text
// arriving in fragments is refused at the first piece that cannot be UTF-8.
struct Utf8State
{
    // Continuation bytes still expected, and the bounds of the next one, which
    // rule out overlong forms, surrogates and code points past U+10FFFF.
    int pending = 0;
    quint8 low = 0x80;
    quint8 high = 0xBF;

    // False once the bytes so far cannot begin a UTF-8 text.
    bool feed(QByteArrayView bytes);
    // Whether the text ends on a whole character.
    bool complete() const { return pending == 0; }
};

// The handshake reply to an upgrade request: 101 with the accept key, or 400 for a
// request that is no valid opening handshake (426 for another protocol version).
HttpReply handshakeReply(const HttpRequest& request);
// The Sec-WebSocket-Accept value for a client's key.
QByteArray acceptKey(QByteArrayView key);

} // namespace WebSocketFrame
