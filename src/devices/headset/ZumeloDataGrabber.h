#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <bit>
#include <QList>
#include <QString>

// 18 selects packets of six 24-bit channels; any other value default frames.
enum enumZumeloFrameFormat { ZumeloFrameDefault = 0, ZumeloFrame6x3 = 18 };

// Turns the packets of a headset into channel-wise blocks in microvolts: 20-byte
// packets of six channels (6x3), default frames of four 20-byte packets holding three
// rows of eight values, and 80-byte notifications holding a whole default frame.
// Checks the packet counters and counts what was lost; never invents samples.
class ZumeloDataGrabber
{
public:
    static constexpr int PacketBytes = 20;
    // Microvolts per unit of a 24-bit sample in the top bytes of a 32-bit integer:
    // one ulp below 800000 / 2^32.
    static constexpr double Scale = std::bit_cast<double>(quint64(0x3F2869FFFFFFFFFFull));

    ZumeloDataGrabber(int channels, enumZumeloFrameFormat format);

    // One notification or relayed frame. *lost, when given, is set to 1 on a counter
    // gap of a 6x3 packet and never cleared here.
    QList<QList<float>> addData(QByteArray data, int* lost = nullptr);
    // A block of zeros for count samples per channel.
    QList<QList<float>> addLostPackets(int count);

    int channels() const { return channelCount; }
    enumZumeloFrameFormat frameFormat() const { return format; }
    int lostPackets() const { return lostPacketCount; }
    QString name() const { return deviceName; }
    void setName(const QString& name) { deviceName = name; }

    // The sample of the three big-endian bytes at data[offset]; 0 when they do not
    // all lie in data.
    static float sampleAt(const QByteArray& data, qsizetype offset);

protected:
    QList<QList<float>> doFrameAsDefault();
    QList<QList<float>> doFrameAs6x3();
    QList<QList<float>> parse80(QByteArray frame);

private:
    QList<QList<float>> addData6x3(const QByteArray& data, int* lost);
    QList<QList<float>> addPacket(const QByteArray& packet);
    // Four packets of 20 bytes, one after the other.
    QList<QList<float>> decodeFrame(const QByteArray& packets, bool sixChannels);
    QByteArray takeQueuedFrame();

    int channelCount;
    enumZumeloFrameFormat format;
    int lostPacketCount = 0;
    QString deviceName;
    QList<float> rowValues;
    QList<QByteArray> packetQueue;
    bool firstPacket = true;
    quint8 lastCounter = 0;
};
