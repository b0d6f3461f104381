// libFuzzer entry: any byte string as what a client sends the command server. The
// first byte chooses the side: HTTP requests (pipelined, as many as the input
// holds) or WebSocket frames after the handshake.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QtGlobal>

#include "core/server/HttpMessage.h"
#include "core/server/WebSocketFrame.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The next line of `data` from `at` without its line end, or false when none is whole.
bool takeLine(QByteArrayView data, qsizetype& at, QByteArrayView& line)
{
    const qsizetype end = data.indexOf('\n', at);
    if (end < 0)
        return false;
    line = data.sliced(at, end - at);
    if (line.endsWith('\r'))
        line.chop(1);
    at = end + 1;
    return true;
}

// Reads requests one after another as a connection does; stops at the first one
// that is refused or incomplete.
void requests(QByteArrayView data)
{
    qsizetype at = 0;
    for (int count = 0; count < 64; ++count) {
        while (at < data.size() && (data[at] == '\r' || data[at] == '\n'))
            ++at;
        QByteArrayView line;
        if (!takeLine(data, at, line))
            return;
        HttpRequest request;
        if (!HttpMessage::parseRequestLine(line, request))
            return;
        check(!request.method.isEmpty() && !request.target.isEmpty());
        for (;;) {
            if (!takeLine(data, at, line))
                return;
            if (line.isEmpty())
                break;
            if (!HttpMessage::parseHeaderLine(line, request))
                return;
        }
        (void)WebSocketFrame::handshakeReply(request);
        qint64 length = 0;
        const int refusal = HttpMessage::bodyFraming(request, length);
        check(refusal == 0 || refusal == 400 || refusal == 501);
        if (refusal != 0)
            return;
        if (length >= 0) {
            if (length > data.size() - at)
                return;
            at += length;
            continue;
        }
        for (;;) {
            if (!takeLine(data, at, line))
                return;
            const qint64 size = HttpMessage::parseChunkSize(line);
            if (size < 0)
                return;
            if (size == 0)
                break;
            if (size > data.size() - at - 2)
                return;
            at += size;
            if (!takeLine(data, at, line) || !line.isEmpty())
                return;
        }
        for (;;) {
            if (!takeLine(data, at, line))
                return;
            if (line.isEmpty())
                break;
        }
    }
}

void frames(QByteArrayView data)
{
    constexpr quint64 MaxLength = 1 << 20;
    while (!data.isEmpty()) {
        WebSocketFrame::Header header;
        quint16 code = 0;
        const WebSocketFrame::Result result =
            WebSocketFrame::parseHeader(data, MaxLength, header, code);
        if (result == WebSocketFrame::Result::Incomplete)
            return;
        if (result == WebSocketFrame::Result::Error) {
            check(code == WebSocketFrame::ProtocolError || code == WebSocketFrame::TooBig);
            return;
        }
        check(header.size >= 6 && header.size <= 14 && header.size <= data.size());
        check(header.length <= MaxLength);
        data = data.sliced(header.size);
        const qsizetype length = qsizetype(std::min<quint64>(header.length, quint64(data.size())));
        QByteArray payload = data.first(length).toByteArray();
        // Unmasked in two pieces, as it may arrive.
        const qsizetype half = length / 2;
        WebSocketFrame::unmask(payload.data(), half, header.mask, 0);
        WebSocketFrame::unmask(payload.data() + half, length - half, header.mask, quint64(half));
        data = data.sliced(length);
        if (header.opcode == WebSocketFrame::Close)
            (void)WebSocketFrame::validClosePayload(payload);
        if (header.opcode == WebSocketFrame::Text)
            (void)WebSocketFrame::isUtf8(payload);
        // What the server sends is never taken for a client frame: it is unmasked.
        WebSocketFrame::Header back;
        check(WebSocketFrame::parseHeader(WebSocketFrame::encode(header.opcode, payload), MaxLength,
                                          back, code)
              != WebSocketFrame::Result::Frame);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1)
        frames(bytes);
    else
        requests(bytes);
    return 0;
}
