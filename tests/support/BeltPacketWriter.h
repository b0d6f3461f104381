#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

// Writes the fields of a belt packet in order: 8- and 16-bit values little-endian,
// 24-bit values big-endian, masks little-endian. Header-only; tests of the belt
// decoders and the scripted belts build their packets with it.
class PacketWriter
{
public:
    PacketWriter& int8(int v)
    {
        bytes.append(char(qint8(v)));
        return *this;
    }
    PacketWriter& int16(int v)
    {
        bytes.append(char(v & 0xFF));
        bytes.append(char((v >> 8) & 0xFF));
        return *this;
    }
    PacketWriter& int24(int v)
    {
        bytes.append(char((v >> 16) & 0xFF));
        bytes.append(char((v >> 8) & 0xFF));
        bytes.append(char(v & 0xFF));
        return *this;
    }
    PacketWriter& uint32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    PacketWriter& uint64(quint64 v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    PacketWriter& float32(float v)
    {
        quint32 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return uint32(bits);
    }
    PacketWriter& skip(int count)
    {
        bytes.append(QByteArray(count, '\x55'));
        return *this;
    }
    QByteArray bytes;
};
