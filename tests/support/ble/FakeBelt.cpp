/*
 * Builds a scripted belt or sensor out of FakeBlePeripheral's characteristics and encodes the
 * packets it sends. The constructor derives the kind from the advertised name, and that kind
 * decides which characteristics exist and which UUIDs send() and sendMotion() notify on. Commands
 * from the client are not acted on: they stay in the peripheral's log of writes, from which
 * streaming() works out the state. The static builders are independent of any instance and give
 * the bytes to pass to send(), setCalibration() or setImpedance().
 */
#include "support/ble/FakeBelt.h"

#include "devices/belt/OrvaneDevice.h"
#include "support/BeltPacketWriter.h"
#include "support/ble/StandardUuids.h"

using namespace StandardUuids;

namespace {

constexpr auto Notifies = QLowEnergyCharacteristic::Notify;
constexpr auto Readable = QLowEnergyCharacteristic::Read;
constexpr auto Writable = QLowEnergyCharacteristic::Write;

} // namespace

// The null address makes the base class assign a distinct one.
FakeBelt::FakeBelt(const QString& advertisedName, const QByteArray& model,
                   const QByteArray& firmware, int batteryPercent, QObject* parent)
    : FakeBlePeripheral(advertisedName, QBluetoothAddress(), parent)
{
    // The kind must be settled before the characteristics are added, because dataUuid() and
    // motionUuid() read it. A name with neither prefix leaves the default, an EEG belt.
    if (advertisedName.startsWith(QLatin1String("EMG-TROV"), Qt::CaseInsensitive))
        m_kind = OrvaneCatalog::EMGSensor;
    else if (advertisedName.startsWith(QLatin1String("ECG-TROV"), Qt::CaseInsensitive))
        m_kind = OrvaneCatalog::ECGSensor;
    // The battery level is a single byte holding the percentage, so 64 is sent as 0x40.
    addCharacteristic(BatteryService, BatteryLevel, Readable | Notifies,
                      QByteArray(1, char(batteryPercent)));
    addCharacteristic(DeviceInformation, ModelNumber, Readable, model);
    addCharacteristic(DeviceInformation, FirmwareRevision, Readable, firmware);
    addCharacteristic(OrvaneDevice::DataServiceUuid, dataUuid(), Notifies);
    if (m_kind == OrvaneCatalog::EEGBelt)
        addCharacteristic(OrvaneDevice::DataServiceUuid, OrvaneDevice::ImpedanceUuid, Readable);
    else
        addCharacteristic(OrvaneDevice::DataServiceUuid, motionUuid(), Notifies);
    addCharacteristic(OrvaneDevice::ControlServiceUuid, OrvaneDevice::ControlUuid,
                      Writable | Readable);
    if (m_kind == OrvaneCatalog::EEGBelt)
        addCharacteristic(OrvaneDevice::ControlServiceUuid, OrvaneDevice::CalibrationUuid,
                          Readable);
}

QBluetoothUuid FakeBelt::dataUuid() const
{
    return m_kind == OrvaneCatalog::ECGSensor ? OrvaneDevice::EcgDataUuid
                                              : OrvaneDevice::MainDataUuid;
}

QBluetoothUuid FakeBelt::motionUuid() const
{
    return m_kind == OrvaneCatalog::ECGSensor ? OrvaneDevice::EcgMotionUuid
                                              : OrvaneDevice::EmgMotionUuid;
}

// Descriptor writes are not among these, since writesTo() leaves them out.
QList<QByteArray> FakeBelt::controlPackets() const
{
    return writesTo(OrvaneDevice::ControlUuid);
}

// Replays the log from the newest packet back, so the latest settings packet decides. For an EEG
// belt its second byte must be 0; for the sensors a packet beginning with 01 is enough. A later
// packet beginning with 02 means stopped, and with no such packet at all the answer is false.
bool FakeBelt::streaming() const
{
    if (!notificationsOn(dataUuid()))
        return false;
    const QList<QByteArray> packets = controlPackets();
    for (auto it = packets.crbegin(); it != packets.crend(); ++it) {
        // Settings packets are signed and begin with 01; light packets are four bytes.
        if (it->size() > OrvanePackets::SignatureBytes && it->at(0) == 0x01)
            return m_kind != OrvaneCatalog::EEGBelt || it->at(1) == 0;
        if (it->size() > OrvanePackets::SignatureBytes && it->at(0) == 0x02)
            return false;
    }
    return false;
}

// Nothing reaches the client until it has turned notifications on for this characteristic.
void FakeBelt::send(const QByteArray& packet)
{
    notify(dataUuid(), packet);
}

// An EEG belt has no motion characteristic, so there the packet goes nowhere.
void FakeBelt::sendMotion(const QByteArray& packet)
{
    notify(motionUuid(), packet);
}

// Changes what the next read returns, without notifying. On the sensors, which lack the
// characteristic, it does nothing.
void FakeBelt::setCalibration(const QByteArray& block)
{
    setValue(OrvaneDevice::CalibrationUuid, block);
}

void FakeBelt::setImpedance(const QByteArray& block)
{
    setValue(OrvaneDevice::ImpedanceUuid, block);
}

// raw is indexed by channel, then sample; a missing sample is written as 0. The first sample goes
// out bare, and each later one is preceded by a mask with two bits per channel.
QByteArray FakeBelt::eegFrame(const QList<QList<int>>& raw)
{
    const int wire = int(raw.size());
    const int samples = wire <= 16 ? 4 : 3;
    PacketWriter w;
    for (int c = 0; c < wire; ++c)
        w.int24(raw[c].value(0));
    // Code 2 for every channel: a 24-bit absolute value.
    quint64 mask = 0;
    // Two channels give binary 1010, and 16 channels give 0xAAAAAAAA, which just fills the 32-bit
    // form; more channels need the 64-bit one.
    for (int c = 0; c < wire; ++c)
        mask |= quint64(2) << (2 * c);
    for (int s = 1; s < samples; ++s) {
        if (wire <= 16)
            w.uint32(quint32(mask));
        else
            w.uint64(mask);
        for (int c = 0; c < wire; ++c)
            w.int24(raw[c].value(s));
    }
    return w.bytes;
}

// Always writes 32 samples: a shorter list is filled up with zeros and values past the 32nd are
// ignored.
QByteArray FakeBelt::singleChannelFrame(quint16 counter, const QList<int>& raw)
{
    PacketWriter w;
    w.int16(counter).uint32(0xFFFFFFFFu);
    for (int i = 0; i < 32; ++i)
        w.int16(raw.value(i));
    return w.bytes;
}

QByteArray FakeBelt::maskedFrame(quint16 counter, const QList<QList<int>>& raw, int firstBit)
{
    PacketWriter w;
    w.int16(counter);
    const int channels = int(raw.size());
    for (int s = 0; s < 8; ++s) {
        // Two channels from bit 1 give ((1 << 2) - 1) << 1 = 6, binary 110. The flags share one
        // byte, so firstBit plus the number of channels must not exceed 8: flags above that are
        // cut off while their values are still written.
        w.int8(qint8(quint8(((1 << channels) - 1) << firstBit)));
        for (int c = 0; c < channels; ++c)
            w.int16(raw[c].value(s));
    }
    return w.bytes;
}

// The same bytes as maskedFrame() gives for one channel with firstBit 0: a flag byte of 1 before
// each value.
QByteArray FakeBelt::envelopeFrame(quint16 counter, const QList<int>& raw)
{
    PacketWriter w;
    w.int16(counter);
    for (int s = 0; s < 8; ++s)
        w.int8(1).int16(raw.value(s));
    return w.bytes;
}

// The length of zero sets the number of channels; missing readings are written as 0 and surplus
// ones are ignored.
QByteArray FakeBelt::calibrationBlock(float reference, const QList<int>& zero,
                                      const QList<int>& reading)
{
    const int n = int(zero.size());
    PacketWriter w;
    w.skip(4).float32(reference);
    for (int i = 0; i < n; ++i)
        w.int16(zero[i]);
    for (int i = 0; i < n; ++i)
        w.int24(reading.value(i));
    // The trailing bytes the device does not use.
    w.skip((n < 19 ? 169 : 221) + n - int(w.bytes.size()));
    return w.bytes;
}

QByteArray FakeBelt::impedanceBlock(const QList<quint32>& values)
{
    PacketWriter w;
    for (quint32 v : values)
        w.uint32(v);
    return w.bytes;
}

// A channel without a scale keeps its raw values. The product is formed in double and narrowed to
// float at the end, so 3 at a scale of 0.5 gives 1.5f.
QList<QList<float>> FakeBelt::scaled(const QList<QList<int>>& raw, const QList<double>& scales)
{
    QList<QList<float>> block;
    for (int c = 0; c < raw.size(); ++c) {
        QList<float> channel;
        for (int v : raw[c])
            channel.append(float(v * scales.value(c, 1.0)));
        block.append(channel);
    }
    return block;
}
