/*
 * Turns raw headset packets into one list of samples per channel. In the 6x3 format each packet is
 * decoded on its own; otherwise single packets queue up until four with consecutive counters form
 * a frame, and data that already holds four packets is decoded at once. Whole frames end in
 * decodeFrame, which spreads 24 values over the channels by a table. The last counter and the
 * queue persist between calls, so an object serves one stream, fed in order of arrival.
 */
#include "devices/headset/ZumeloDataGrabber.h"

#include "core/console/GlobalConsole.h"

namespace {

// Three rows of eight 3-byte values make 72 bytes, which four 20-byte packets carry as 18 bytes
// each behind a 2-byte header.
constexpr int FramePackets = 4;
constexpr int PayloadOffset = 2;
constexpr int RowValues = 8;
constexpr int Rows = 3;
constexpr int SixChannels = 6;

// Which channel each of the eight values of a row goes to, by channel count; -1 drops it.
const int* rowMapping(int channels)
{
    static const int one[RowValues] = {0, 0, 0, 0, 0, 0, 0, 0};
    static const int two[RowValues] = {0, 1, 0, 1, 0, 1, 0, 1};
    static const int four[RowValues] = {0, -1, -1, 1, 2, -1, -1, 3};
    static const int six[RowValues] = {0, -1, 1, 2, 3, 4, -1, 5};
    static const int eight[RowValues] = {0, 1, 2, 3, 4, 5, 6, 7};
    switch (channels) {
    case 1: return one;
    case 2: return two;
    case 4: return four;
    case 6: return six;
    case 8: return eight;
    // Other counts have no layout; decodeFrame then returns its channels empty.
    default: return nullptr;
    }
}

} // namespace

ZumeloDataGrabber::ZumeloDataGrabber(int channels, enumZumeloFrameFormat frameFormat)
    : channelCount(channels), format(frameFormat)
{
}

float ZumeloDataGrabber::sampleAt(const QByteArray& data, qsizetype offset)
{
    if (offset < 0 || offset + 3 > data.size())
        return 0.0f;
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData()) + offset;
    // The big-endian 24-bit sample fills the upper three bytes, so its sign bit becomes that of
    // the 32-bit number. The result is 256 times the sample: FF FF FF gives -256, not -1, and
    // Scale applies to that.
    const qint32 value =
        qint32((quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8));
    return float(double(value) * Scale);
}

// Outside the 6x3 format, data that is neither one packet nor four is dropped with an empty
// result, and lost is left untouched.
QList<QList<float>> ZumeloDataGrabber::addData(QByteArray data, int* lost)
{
    if (format == ZumeloFrame6x3)
        return addData6x3(data, lost);
    if (data.size() == PacketBytes)
        return addPacket(data);
    if (data.size() == FramePackets * PacketBytes) {
        const quint8 number = quint8(data.at(0));
        const int step = int(number) - int(lastCounter);
        // The counter advances by four per frame; from 252 it wraps to 0, a step of -252. A
        // repeated counter passes too. Other steps are only logged, and the frame is still
        // decoded.
        if (step != 4 && step != -252 && step != 0) {
            GlobalConsole::writeLine(QStringLiteral("Packets (80 bytes) lost [%1] %2 before:%3 now:%4")
                                         .arg(step)
                                         .arg(deviceName)
                                         .arg(lastCounter)
                                         .arg(number));
        }
        lastCounter = number;
        return parse80(data);
    }
    return {};
}

QList<QList<float>> ZumeloDataGrabber::addData6x3(const QByteArray& data, int* lost)
{
    QList<QList<float>> block(SixChannels);
    // Bytes after the last whole packet are ignored.
    const qsizetype packets = data.size() / PacketBytes;
    for (QList<float>& channel : block)
        channel.reserve(packets);
    for (qsizetype p = 0; p < packets; ++p) {
        const qsizetype start = p * PacketBytes;
        const quint8 number = quint8(data.at(start));
        // The very first packet only sets the counter to compare with; its samples are not
        // returned.
        if (firstPacket) {
            firstPacket = false;
            lastCounter = number;
            continue;
        }
        // The cast makes 0 the successor of 255. A gap counts once whatever its length: 9 after 5
        // adds one. lost is set but never cleared, so the caller must initialise it.
        if (number != quint8(lastCounter + 1)) {
            ++lostPacketCount;
            if (lost)
                *lost = 1;
            GlobalConsole::writeLine(QStringLiteral("Lost packet [%1 ch] %2 n%3 o%4")
                                         .arg(channelCount)
                                         .arg(deviceName)
                                         .arg(number)
                                         .arg(lastCounter));
        }
        lastCounter = number;
        for (int k = 0; k < SixChannels; ++k)
            block[k].append(sampleAt(data, start + PayloadOffset + 3 * k));
    }
    return block;
}

QList<QList<float>> ZumeloDataGrabber::addPacket(const QByteArray& packet)
{
    packetQueue.append(packet);
    if (packetQueue.size() < FramePackets)
        return {};
    const quint8 u = quint8(packetQueue[0].at(0));
    const quint8 c1 = quint8(packetQueue[1].at(0));
    const quint8 c2 = quint8(packetQueue[2].at(0));
    const quint8 c3 = quint8(packetQueue[3].at(0));
    // A frame starts at a multiple of four, such as 4, 5, 6, 7. Otherwise only the oldest packet
    // goes and the window slides: starting at 5, it drops 5, 6 and 7 before 8 to 11 match, and
    // each drop raises the lost count.
    if (u % 4 == 0 && c1 == quint8(u + 1) && c2 == quint8(c1 + 1) && c3 == quint8(c2 + 1))
        return doFrameAsDefault();
    packetQueue.removeFirst();
    GlobalConsole::writeLine(QStringLiteral("Lost packet [%1] %2 1:%3 2:%4 3:%5 4:%6")
                                 .arg(channelCount)
                                 .arg(deviceName)
                                 .arg(u)
                                 .arg(c1)
                                 .arg(c2)
                                 .arg(c3));
    ++lostPacketCount;
    return {};
}

// Needs at least four queued packets, since takeFirst must not be called on an empty list.
QByteArray ZumeloDataGrabber::takeQueuedFrame()
{
    QByteArray frame;
    frame.reserve(FramePackets * PacketBytes);
    for (int p = 0; p < FramePackets; ++p)
        frame += packetQueue.takeFirst();
    return frame;
}

QList<QList<float>> ZumeloDataGrabber::doFrameAsDefault()
{
    return decodeFrame(takeQueuedFrame(), false);
}

QList<QList<float>> ZumeloDataGrabber::doFrameAs6x3()
{
    return decodeFrame(takeQueuedFrame(), true);
}

QList<QList<float>> ZumeloDataGrabber::parse80(QByteArray frame)
{
    return decodeFrame(frame, false);
}

QList<QList<float>> ZumeloDataGrabber::decodeFrame(const QByteArray& packets, bool sixChannels)
{
    QList<QList<float>> block(channelCount);
    const int* mapping = sixChannels ? (channelCount == SixChannels ? rowMapping(8) : nullptr)
                                     : rowMapping(channelCount);
    if (!mapping)
        return block;
    if (rowValues.size() < RowValues)
        rowValues.resize(RowValues);
    // Values per channel in a frame: 24 for one channel, 12 for two, otherwise 3.
    const int perChannel = channelCount == 1 ? Rows * RowValues
                         : channelCount == 2 ? Rows * RowValues / 2
                                             : Rows;
    for (QList<float>& channel : block)
        channel.reserve(perChannel);
    // Row r, value j lies at payload offset 24r + 3j; the payload of each packet
    // follows its two header bytes.
    for (int r = 0; r < Rows; ++r) {
        for (int j = 0; j < RowValues; ++j) {
            // Row 1, value 2 has payload offset 30: packet 1, offset 12 within it, so byte 20 + 2
            // + 12 = 34. As 18 is a multiple of 3, no value is split between packets.
            const int payload = r * RowValues * 3 + j * 3;
            const int packet = payload / (PacketBytes - PayloadOffset);
            const int inPacket = payload % (PacketBytes - PayloadOffset);
            rowValues[j] = sampleAt(packets, packet * PacketBytes + PayloadOffset + inPacket);
        }
        for (int j = 0; j < RowValues; ++j) {
            const int target = mapping[j];
            // The eight-channel table is used here for six channels; its targets 6 and 7 would
            // index past the block.
            if (sixChannels && j >= SixChannels)
                continue;
            if (target >= 0)
                block[target].append(rowValues[j]);
        }
    }
    return block;
}

// Gives every channel count zeros as filler. Below 1 the outer list itself is empty, without any
// channels.
QList<QList<float>> ZumeloDataGrabber::addLostPackets(int count)
{
    if (count < 1)
        return {};
    return QList<QList<float>>(channelCount, QList<float>(count, 0.0f));
}
