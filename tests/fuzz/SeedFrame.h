#pragma once

#include <QByteArray>

// A client's frame as the seed writers build it: masked with a fixed key unless
// asked otherwise, any length, any first byte.
inline QByteArray frame(quint8 opcode, const QByteArray& payload, bool fin = true,
                        bool masked = true, quint8 reserved = 0)
{
    QByteArray out;
    out.append(char((fin ? 0x80 : 0) | reserved | opcode));
    const char mask = masked ? char(0x80) : char(0);
    if (payload.size() < 126) {
        out.append(char(mask | char(payload.size())));
    } else if (payload.size() < 65536) {
        out.append(char(mask | 126));
        out.append(char(payload.size() >> 8));
        out.append(char(payload.size() & 0xFF));
    } else {
        out.append(char(mask | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((quint64(payload.size()) >> shift) & 0xFF));
    }
    QByteArray body = payload;
    if (masked) {
        const char key[4] = {0x12, 0x34, 0x56, 0x78};
        out.append(key, 4);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(body[i] ^ key[i & 3]);
    }
    return out + body;
}
