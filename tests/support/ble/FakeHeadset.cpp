/*
 * Scripts a headset for tests on top of the fake peripheral. The constructor lays out the
 * services, the write log and notification state tell whether a test's client has started the
 * stream, and the static builders turn sample steps into packet bytes to pass to send().
 */
#include "support/ble/FakeHeadset.h"

#include "devices/headset/ZumeloDataGrabber.h"
#include "devices/headset/ZumeloDevice.h"
#include "support/ble/StandardUuids.h"

using namespace StandardUuids;

FakeHeadset::FakeHeadset(const QString& advertisedName, const QByteArray& firmware,
                         int batteryPercent, QObject* parent)
    : FakeBlePeripheral(advertisedName, QBluetoothAddress(), parent)
{
    addCharacteristic(BatteryService, BatteryLevel,
                      QLowEnergyCharacteristic::Read | QLowEnergyCharacteristic::Notify,
                      QByteArray(1, char(batteryPercent)));
    addCharacteristic(DeviceInformation, ModelNumber, QLowEnergyCharacteristic::Read,
                      "ZM-EEG");
    addCharacteristic(DeviceInformation, FirmwareRevision, QLowEnergyCharacteristic::Read,
                      firmware);
    addCharacteristic(ZumeloDevice::HeadsetServiceUuid, ZumeloDevice::DataCharacteristicUuid,
                      QLowEnergyCharacteristic::Notify);
    addCharacteristic(ZumeloDevice::HeadsetServiceUuid, ZumeloDevice::ControlCharacteristicUuid,
                      QLowEnergyCharacteristic::Write | QLowEnergyCharacteristic::Read);
}

QByteArray FakeHeadset::lastAdcCommand() const
{
    const QList<QByteArray> commands = writesTo(ZumeloDevice::ControlCharacteristicUuid);
    return commands.isEmpty() ? QByteArray() : commands.last();
}

// Needs both halves of the start: a last command whose first byte is nonzero, and notifications
// switched on. An empty command counts as stopped.
bool FakeHeadset::streaming() const
{
    const QByteArray command = lastAdcCommand();
    return !command.isEmpty() && command.at(0) != 0
        && notificationsOn(ZumeloDevice::DataCharacteristicUuid);
}

// Not forced, so nothing goes out while notifications are off; the ADC command is not checked.
void FakeHeadset::send(const QByteArray& notification)
{
    notify(ZumeloDevice::DataCharacteristicUuid, notification);
}

QByteArray FakeHeadset::sample(qint32 steps)
{
    // Keeps the low 24 bits in two's complement, sent high byte first: -2 becomes FF FF FE. Steps
    // outside the 24-bit range wrap.
    const quint32 bits = quint32(steps) & 0xFFFFFF;
    QByteArray bytes(3, '\0');
    bytes[0] = char(bits >> 16);
    bytes[1] = char(bits >> 8);
    bytes[2] = char(bits);
    return bytes;
}

QByteArray FakeHeadset::packet6x3(quint8 counter, const std::array<qint32, 6>& steps)
{
    QByteArray packet;
    packet.append(char(counter));
    packet.append(char(0));
    for (qint32 s : steps)
        packet += sample(s);
    return packet;
}

QByteArray FakeHeadset::defaultFrame(quint8 firstCounter,
                                     const std::array<std::array<qint32, 8>, 3>& rows)
{
    QByteArray payload;
    for (const auto& row : rows) {
        for (qint32 s : row)
            payload += sample(s);
    }
    QByteArray frame;
    // The 72 payload bytes are cut into 18-byte pieces regardless of rows: packet 0 ends after six
    // values of row 0, and packet 1 starts with its last two. The counter wraps from 255 to 0.
    for (int p = 0; p < 4; ++p) {
        frame.append(char(quint8(firstCounter + p)));
        frame.append(char(0));
        frame += payload.mid(18 * p, 18);
    }
    return frame;
}

double FakeHeadset::microvolts(qint32 steps)
{
    // The shift moves the 24-bit sign into bit 31, so a step of -1 scales as -256; the float cast
    // then rounds to single precision.
    return double(float(double(qint32(quint32(steps) << 8)) * ZumeloDataGrabber::Scale));
}
