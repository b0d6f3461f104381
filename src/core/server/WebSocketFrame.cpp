/*
 * Reads and writes WebSocket frame headers, checks the text and close codes a peer sends, and
 * answers the opening handshake. The functions keep nothing between calls except what Utf8State
 * carries from one piece of text to the next. For an incoming frame parseHeader comes first, since
 * unmask needs its mask and the payload starts header.size bytes in. On the way out encodeClose
 * builds on encode, and encode on encodeHeader.
 */
#include "core/server/WebSocketFrame.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace WebSocketFrame {

// May be called again on the same bytes as more arrive, since it consumes nothing. The length,
// mask and size in `header` are set only when the result is Frame; fin and opcode are written
// earlier, even when the result is Incomplete or Error.
Result parseHeader(QByteArrayView data, quint64 maxLength, Header& header, quint16& closeCode)
{
    if (data.size() < 2)
        return Result::Incomplete;
    const auto first = quint8(data[0]);
    const auto second = quint8(data[1]);
    header.fin = first & 0x80;
    header.opcode = first & 0x0F;
    const bool masked = second & 0x80;
    quint64 length = second & 0x7F;
    int size = 2;
    closeCode = ProtocolError;
    // No extension is agreed, so no reserved bit may be set; a client must mask.
    if ((first & 0x70) != 0 || !masked)
        return Result::Error;
    const bool control = header.opcode & 0x08;
    // Passes 0 to 2 and 8 to 10; the opcodes between and above are reserved.
    if (header.opcode > Binary && !(control && header.opcode <= Pong))
        return Result::Error;
    // A control frame cannot be fragmented, and since 126 and 127 announce a longer length field,
    // this also keeps control frames out of the branches below.
    if (control && (!header.fin || length > 125))
        return Result::Error;
    if (length == 126) {
        if (data.size() < 4)
            return Result::Incomplete;
        // Big-endian: the bytes 0x01 0x2C give 256 + 44 = 300.
        length = (quint64(quint8(data[2])) << 8) | quint8(data[3]);
        size = 4;
        // A length must use the shortest form, so 125 written in the 16-bit form is refused.
        if (length < 126)
            return Result::Error;
    } else if (length == 127) {
        if (data.size() < 10)
            return Result::Incomplete;
        length = 0;
        for (int i = 2; i < 10; ++i)
            length = (length << 8) | quint8(data[i]);
        size = 10;
        // Below 65536 the 16-bit form was due, and the top bit of a 64-bit length must be zero.
        if (length < 65536 || (length >> 63) != 0)
            return Result::Error;
    }
    // Tested before the mask is waited for, so an oversized frame is refused on its announced
    // length, before its payload has to be held.
    if (length > maxLength) {
        closeCode = TooBig;
        return Result::Error;
    }
    if (data.size() < size + 4)
        return Result::Incomplete;
    std::memcpy(header.mask, data.data() + size, 4);
    header.length = length;
    header.size = size + 4;
    return Result::Frame;
}

// Works in place. The offset keeps the four-byte mask in step when a payload comes in pieces: a
// piece starting at offset 5 begins with mask[1].
void unmask(char* data, qint64 size, const quint8 mask[4], quint64 offset)
{
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(quint8(data[i]) ^ mask[(offset + quint64(i)) & 3]);
}

QByteArray encodeHeader(quint8 opcode, qint64 length)
{
    QByteArray header;
    header.reserve(10);
    // The top bit marks the frame as final, so each frame built here is a whole message.
    header.append(char(0x80 | opcode));
    if (length < 126) {
        header.append(char(length));
    } else if (length < 65536) {
        header.append(char(126));
        // The mask bit stays clear in the byte before. A length of 300 becomes 126, 1, 44.
        header.append(char(length >> 8));
        header.append(char(length & 0xFF));
    } else {
        header.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(char((quint64(length) >> shift) & 0xFF));
    }
    return header;
}

QByteArray encode(quint8 opcode, QByteArrayView payload)
{
    QByteArray frame = encodeHeader(opcode, payload.size());
    frame.reserve(frame.size() + payload.size());
    frame.append(payload.data(), payload.size());
    return frame;
}

QByteArray encodeClose(quint16 code, QByteArrayView reason)
{
    QByteArray payload;
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    // A control frame holds 125 bytes; the reason is cut between characters.
    qsizetype size = std::min<qsizetype>(reason.size(), 123);
    // reason[size] is the first byte dropped; while it is a continuation byte the cut lies inside
    // a character. With a three-byte character at 122 to 124, size goes from 123 to 122 and the
    // whole character is left out.
    while (size > 0 && size < reason.size() && (quint8(reason[size]) & 0xC0) == 0x80)
        --size;
    payload.append(reason.first(size));
    return encode(Close, payload);
}

// A character may end in a later call: for E2 82 AC split after E2, pending stays 2 until the next
// piece. The state is not reset on failure, so a new text needs a new state.
bool Utf8State::feed(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const auto byte = quint8(c);
        if (pending > 0) {
            if (byte < low || byte > high)
                return false;
            --pending;
            // Only the first continuation byte has narrowed bounds; the later ones take the full
            // range again. This also leaves the bounds right for a two-byte lead, which does not
            // set them.
            low = 0x80;
            high = 0xBF;
            continue;
        }
        if (byte < 0x80)
            continue;
        if (byte >= 0xC2 && byte <= 0xDF) {
            pending = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            pending = 2;
            // E0 80 would be an overlong form and ED A0 a surrogate, so the second byte's range is
            // narrowed for these two leads.
            low = byte == 0xE0 ? 0xA0 : 0x80;
            high = byte == 0xED ? 0x9F : 0xBF;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            pending = 3;
            low = byte == 0xF0 ? 0x90 : 0x80;
            high = byte == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
    }
    return true;
}

bool isUtf8(QByteArrayView text)
{
    Utf8State state;
    return state.feed(text) && state.complete();
}

bool validClosePayload(QByteArrayView payload)
{
    if (payload.isEmpty())
        return true;
    if (payload.size() < 2)
        return false;
    // The code is big-endian: 0x03 0xE8 is 1000. The gap at 1004 to 1006 holds codes that may not
    // appear in a close frame.
    const int code = (quint8(payload[0]) << 8) | quint8(payload[1]);
    const bool known = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014)
                       || (code >= 3000 && code <= 4999);
    return known && isUtf8(payload.sliced(2));
}

QByteArray acceptKey(QByteArrayView key)
{
    // The key is hashed as the text the client sent, not decoded, followed by the fixed GUID of
    // RFC 6455.
    return QCryptographicHash::hash(key.toByteArray() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

namespace {

// Two differing keys leave the accept value in doubt.
bool keysAgree(const HttpRequest& request)
{
    const QByteArray first = request.header("Sec-WebSocket-Key").trimmed();
    for (const HttpHeader& item : request.headers) {
        if (QByteArrayView(item.first).compare("Sec-WebSocket-Key", Qt::CaseInsensitive) == 0
            && item.second.trimmed() != first)
            return false;
    }
    return true;
}

} // namespace

HttpReply handshakeReply(const HttpRequest& request)
{
    // Only a version that is given and differs gets 426, naming the one supported; a missing
    // version falls through to the 400 below.
    if (request.header("Sec-WebSocket-Version").trimmed() != "13"
        && !request.header("Sec-WebSocket-Version").isEmpty()) {
        HttpReply reply = HttpMessage::errorReply(
            426, QStringLiteral("Only WebSocket version 13 is spoken here"));
        reply.headers.append(HttpHeader{"Sec-WebSocket-Version", "13"});
        return reply;
    }
    const QByteArray key = request.header("Sec-WebSocket-Key").trimmed();
    const auto decoded =
        QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    qint64 length = 0;
    // The key must be 16 bytes in base64, which is 24 characters with padding. A request with a
    // body is refused too, as frames follow the head directly.
    if (request.method != "GET" || request.minorVersion != 1
        || !request.headerHasToken("Upgrade", "websocket")
        || !request.headerHasToken("Connection", "upgrade")
        || request.header("Sec-WebSocket-Version").isEmpty() || key.size() != 24 || !decoded
        || decoded.decoded.size() != 16 || !keysAgree(request) || request.header("Host").isEmpty()
        || HttpMessage::bodyFraming(request, length) != 0 || length != 0) {
        HttpReply reply =
            HttpMessage::errorReply(400, QStringLiteral("Not a valid WebSocket handshake"));
        reply.headers.append(HttpHeader{"Connection", "close"});
        return reply;
    }
    HttpReply reply;
    reply.status = 101;
    reply.headers = {{"Upgrade", "websocket"},
                     {"Connection", "Upgrade"},
                     {"Sec-WebSocket-Accept", acceptKey(key)}};
    return reply;
}

} // namespace WebSocketFrame
