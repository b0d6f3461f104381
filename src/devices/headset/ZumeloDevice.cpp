/*
 * Drives a headset over Bluetooth LE from discovery to shutdown. The constructor derives channels,
 * rate and serial number from the advertised name, and parseDiscoveredService opens the two
 * services whose results arrive by signals. A start asked for before everything is discovered is
 * remembered in startPending and repeated by onHeadsetStateChanged or onInformationRead. While
 * streaming, onNotification runs packets through the decoder and emits the blocks, and
 * innerWatchConnection compares the measured rate with the requested one. Both start and innerStop
 * keep events turning while they wait, so other slots can run, or the object can go, in the middle
 * of them.
 */
#include "devices/headset/ZumeloDevice.h"

#include <QDebug>
#include <QPointer>

#include "core/console/GlobalConsole.h"
#include "devices/DataCounter.h"
#include "devices/ble/BleController.h"
#include "devices/ble/BleService.h"
#include "devices/ble/BleWaits.h"

namespace {

const QString ConsoleType = QStringLiteral("QV");
const QBluetoothUuid DeviceInformationUuid(QBluetoothUuid::ServiceClassUuid::DeviceInformation);
const QBluetoothUuid ModelNumberUuid(QBluetoothUuid::CharacteristicType::ModelNumberString);
const QBluetoothUuid FirmwareRevisionUuid(
    QBluetoothUuid::CharacteristicType::FirmwareRevisionString);
// Writing this descriptor on the data characteristic switches its notifications on and off.
const QBluetoothUuid NotificationConfigUuid(
    QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);

void console(const QString& message)
{
    GlobalConsole::writeItem(message, ConsoleType);
}

bool startsWithAny(const QString& name, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// The size of the list picked for a device becomes its channel count, and with it the channel
// count of the decoder.
const QList<QString> ZumeloDevice::QV_ChanNames1 = {"O1"};
const QList<QString> ZumeloDevice::QV_ChanNames2 = {"O1", "O2"};
const QList<QString> ZumeloDevice::QV_ChanNames4 = {"O1", "Fp1", "Fp2", "O2"};
const QList<QString> ZumeloDevice::QV_ChanNames6 = {"O1", "T3", "Fp1", "Fp2", "T4", "O2"};
const QList<QString> ZumeloDevice::QV_ChanNames8 = {"O1", "P3", "C3", "F3",
                                                    "F4", "C4", "P4", "O2"};
const QList<QString> ZumeloDevice::SV_ChanNames1 = {"ECG"};
const QList<QString> ZumeloDevice::SV_ChanNames2 = {"ECG", "ECG2"};

const QBluetoothUuid ZumeloDevice::HeadsetServiceUuid(
    QStringLiteral("f0001298-0451-4000-b000-000000000000"));
const QBluetoothUuid ZumeloDevice::DataCharacteristicUuid(
    QStringLiteral("f0001299-0451-4000-b000-000000000000"));
const QBluetoothUuid ZumeloDevice::ControlCharacteristicUuid(
    QStringLiteral("f000129a-0451-4000-b000-000000000000"));

ZumeloDevice::ZumeloDevice(const QBluetoothDeviceInfo& info, QObject* parent)
    : AbstractBleDevice(info, parent)
{
    m_name = info.name();
    // Keeps the name as advertised, while m_name is rewritten below.
    m_privateName = info.name();
    const DeviceCapability capability = capabilityByDeviceName(info.name());
    m_samplingRate = float(capability.samplingRate);
    m_channelNames = capability.channelNames;
    m_channelCount = int(m_channelNames.size());
    if (m_name == QLatin1String("DA8R (0030)") || m_name == QLatin1String("DA8R (0035)")) {
        qDebug() << "as SVK";
        m_name.replace(QLatin1String("DA8R"), QLatin1String("Sorvika"));
    }
    if (m_name.contains(QLatin1String("6G")))
        m_name.replace(QLatin1String("6G"), QLatin1String("6C"));
    // The serial number is the text between the first brackets: "Zumelo (0123)" has them at 7 and
    // 12, so four characters from 8 give "0123". Without a proper pair it stays unset.
    const qsizetype open = m_name.indexOf(QLatin1Char('('));
    const qsizetype close = m_name.indexOf(QLatin1Char(')'));
    if (open >= 0 && close > open)
        m_serialNumber = m_name.mid(open + 1, close - open - 1);
}

ZumeloDevice::~ZumeloDevice() = default;

// An entry here only makes isZumeloName accept a device. Channels and rate are chosen separately
// in capabilityByDeviceName, where a name that matches no branch gets eight channels at 125 Hz.
QList<QString> ZumeloDevice::ValidNames()
{
    static const QList<QString> names = {"Zumelo",   "QV",       "Sorvika",
                                         "Lumerid",  "Sorvika",  "Lumerid",
                                         "Lume-rid", "CalyoV",   "Calyo-V"};
    return names;
}

bool ZumeloDevice::isZumeloName(QString name)
{
    for (const QString& prefix : ValidNames()) {
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The first matching branch wins, so the order matters. The contains() tests respect case, while
// startsWithAny ignores it. Branches that set no rate keep 125 Hz.
DeviceCapability ZumeloDevice::capabilityByDeviceName(QString name)
{
    DeviceCapability capability;
    capability.samplingRate = 125;
    // Must come before the test for "So", which this name contains too and which would make it a
    // one-channel device at 1000 Hz.
    if (name.contains(QLatin1String("Sorvika-2"))) {
        capability.channelNames = SV_ChanNames2;
        capability.samplingRate = 500;
    } else if (name.contains(QLatin1String("So")) || name == QLatin1String("DA8R (0030)")
               || name == QLatin1String("DA8R (0035)")) {
        capability.channelNames = SV_ChanNames1;
        capability.samplingRate = 1000;
    } else if (name.contains(QLatin1String("DA8R (2C"))) {
        capability.channelNames = QV_ChanNames2;
        capability.samplingRate = 250;
    } else if (startsWithAny(name, {"Zumelo-4", "Zumelo4", "QV4", "KT4"})) {
        capability.channelNames = QV_ChanNames4;
    } else if (startsWithAny(name, {"Zumelo-6", "Zumelo6", "QV6", "KT6", "Lumerid", "Lume-rid",
                                    "CalyoV", "Pirandel-6", "Pirandel6", "Pirandel"})) {
        capability.channelNames = QV_ChanNames6;
    } else {
        capability.channelNames = QV_ChanNames8;
    }
    capability.deviceTypeName = QStringLiteral("Zumelo");
    return capability;
}

// The second byte is the rate in steps of 125 Hz: 250 gives 2 and 1000 gives 8. The division drops
// any remainder, so start passes only multiples of 125.
QByteArray ZumeloDevice::StartCommand(int mode, int samplingRate)
{
    QByteArray command(2, '\0');
    command[0] = char(mode);
    command[1] = char(samplingRate / 125);
    return command;
}

bool ZumeloDevice::hasImpedance()
{
    return false;
}

QString ZumeloDevice::deviceType()
{
    return QStringLiteral("Zumelo");
}

QString ZumeloDevice::deviceVersion()
{
    return QStringLiteral("1");
}

bool ZumeloDevice::readStandardModelService()
{
    return true;
}

bool ZumeloDevice::isSupportFrameFormat6x3()
{
    // Reads the advertised name and not m_name, in which the constructor has turned "6G" into
    // "6C".
    const QString advertised = bluetoothDeviceInfo().name();
    return advertised.contains(QLatin1String("6G"), Qt::CaseInsensitive)
        || advertised.contains(QLatin1String("6E"), Qt::CaseInsensitive);
}

// Switches notifications on, lets the link settle, then sends the ADC command. False means that no
// ADC command was sent: either discovery is incomplete and the start stays pending, or the device
// was stopped or closed during the wait.
bool ZumeloDevice::start(int samplingRate)
{
    // Stored before the checks, so a pending start is repeated with the rate asked for here.
    m_samplingRate = float(samplingRate);
    qDebug() << "RATE" << samplingRate;
    console(QStringLiteral("START @") + QString::number(samplingRate) + QStringLiteral("Hz"));
    startReadBattery();
    if (!headsetService || !informationService || !controlCharacteristic.isValid()
        || !dataCharacteristic.isValid() || !dataNotificationDescriptor.isValid()) {
        console(QStringLiteral("START ERROR: NOT ALL SERVICES DISCOVERED"));
        startPending = true;
        return false;
    }
    headsetService->writeDescriptor(dataNotificationDescriptor, NotifyOn);
    console(QStringLiteral("START NOTIFY"));
    const int settle = BleWaits::Current().headsetStartSettleMs;
    // A slot run by PumpEvents may delete this object, so self has to be tested before any member
    // is touched again.
    QPointer<ZumeloDevice> self(this);
    BleWaits::PumpEvents(settle, settle);
    // Stopped or closed while the events turned: nothing is left to start.
    if (!self || !headsetService || !bleController())
        return false;

    // A rate outside these four falls back to 125, as 300 would. m_samplingRate follows it, so the
    // rate watch compares against what the device was really told.
    int rate = samplingRate;
    if (rate != 125 && rate != 250 && rate != 500 && rate != 1000)
        rate = 125;
    m_samplingRate = float(rate);
    // The six-channel format takes precedence over the firmware. Firmware numbers are major * 1000
    // + minor, so 1.2 is 1002 and keeps mode 1, while 1.3 is 1003 and gets mode 3.
    int mode = 1;
    if (isSupportFrameFormat6x3())
        mode = 2;
    else if (UseLatestFirmwareOptions && firmwareNumber > 1002)
        mode = 3;
    headsetService->writeCharacteristic(controlCharacteristic, StartCommand(mode, rate),
                                        QLowEnergyService::WriteWithResponse);
    console(QStringLiteral("START ADC"));
    // Cleared only after the command has been issued; left set, the next discovery or firmware
    // reading would start the device again.
    startPending = false;
    rateWatchTicks = 0;
    watchConnection();
    return true;
}

// Called with the uuid of a discovered service; uuids other than these two are ignored. Signals
// are connected before discoverDetails, so that no state change is missed.
void ZumeloDevice::parseDiscoveredService(QBluetoothUuid uuid)
{
    BleController* controller = bleController();
    if (!controller)
        return;
    if (uuid == HeadsetServiceUuid) {
        headsetService = controller->createServiceObject(uuid, this);
        if (!headsetService)
            return;
        connections << connect(headsetService, &BleService::stateChanged, this,
                               &ZumeloDevice::onHeadsetStateChanged, Qt::QueuedConnection);
        // Direct, so the stop confirmation is seen while innerStop keeps events turning.
        connections << connect(headsetService, &BleService::characteristicWritten, this,
                               &ZumeloDevice::onWritten, Qt::DirectConnection);
        connections << connect(headsetService, &BleService::characteristicChanged, this,
                               &ZumeloDevice::onNotification, Qt::QueuedConnection);
        headsetService->discoverDetails();
    } else if (uuid == DeviceInformationUuid) {
        qDebug() << "FOUND DEV INFO";
        informationService = openInformationTexts();
        if (informationService)
            connections << connect(informationService, &BleService::characteristicRead, this,
                                   &ZumeloDevice::onInformationRead, Qt::QueuedConnection);
    }
}

// Characteristics are looked up only once the details are discovered. This may happen before or
// after the firmware is read, so both handlers can carry out a pending start.
void ZumeloDevice::onHeadsetStateChanged(QLowEnergyService::ServiceState state)
{
    if (state != QLowEnergyService::RemoteServiceDiscovered || !headsetService)
        return;
    dataCharacteristic = headsetService->characteristic(DataCharacteristicUuid);
    if (!dataCharacteristic.isValid()) {
        console(QStringLiteral("CHAR DATA NOT VALID"));
        return;
    }
    dataNotificationDescriptor = dataCharacteristic.descriptor(NotificationConfigUuid);
    controlCharacteristic = headsetService->characteristic(ControlCharacteristicUuid);
    if (dataNotificationDescriptor.isValid() && controlCharacteristic.isValid()) {
        console(QStringLiteral("ALL EEG CHARS VALID"));
        // The mode depends on the firmware, so while its number is still unknown the start is left
        // to onInformationRead.
        if (startPending && firmwareNumber > 0) {
            console(QStringLiteral("STARTING ON DISCOVERED"));
            start(int(samplingRate()));
        }
        return;
    }
    if (!dataNotificationDescriptor.isValid())
        console(QStringLiteral("CHAR DATA NOTIFICATION DESCRIPTOR NOT VALID"));
    if (!controlCharacteristic.isValid())
        console(QStringLiteral("CHAR CONTROL NOT VALID"));
}

void ZumeloDevice::onInformationRead(BleCharacteristic characteristic, QByteArray value)
{
    if (characteristic.uuid == ModelNumberUuid) {
        qDebug() << "Zumelo Model" << value;
        return;
    }
    if (characteristic.uuid != FirmwareRevisionUuid)
        return;
    qDebug() << "Zumelo Revision" << value;
    // "v1.3 build 7" and "1.3" both read as 1.3; a text without a number keeps what was known.
    const QStringList words = QString::fromUtf8(value).split(QLatin1Char(' '));
    // Splitting yields at least one part even for an empty text, so first() is valid here.
    const QStringList parts = QString(words.first()).remove(QLatin1Char('v')).split(QLatin1Char('.'));
    bool isNumber = false;
    const int major = parts.first().toInt(&isNumber);
    if (isNumber) {
        // A minor part that is missing or not a number counts as 0, so "2" gives 2000.
        const int minor = parts.size() > 1 ? parts.at(1).toInt() : 0;
        firmwareNumber = major * 1000 + minor;
    }
    // Runs even when the text held no number, so an unreadable revision does not block the start.
    // If the headset service is not ready yet, start fails again and stays pending.
    if (startPending) {
        qDebug() << "Start here";
        start(int(samplingRate()));
    }
    emit modelDiscovered();
    emit deviceInfoChanged();
}

void ZumeloDevice::onWritten(BleCharacteristic characteristic, QByteArray value)
{
    if (characteristic.uuid != ControlCharacteristicUuid)
        return;
    console(QStringLiteral("ADC WRITTEN - ") + QString::fromLatin1(value.toHex(' ')));
    // Start commands are confirmed through this slot too, so the flag set by innerStop decides
    // whether a confirmation counts. Setting stopAcknowledged ends the wait there.
    if (awaitingStopConfirmation && !stopAcknowledged)
        stopAcknowledged = true;
}

void ZumeloDevice::onNotification(BleCharacteristic characteristic, QByteArray value)
{
    // The decoder is created with the first notification and replaced when the channel count
    // changes. It lives on across stop and start, and a new one counts losses from zero.
    if (!decoder || decoder->channels() != channelCount()) {
        decoder = std::make_unique<ZumeloDataGrabber>(
            channelCount(), isSupportFrameFormat6x3() ? ZumeloFrame6x3 : ZumeloFrameDefault);
        decoder->setName(name());
    }
    const QList<QList<float>> block = decoder->addData(value);
    // Assigned, not added: the decoder already keeps a running total.
    counter->lostPacketCount = decoder->lostPackets();
    emitSample(block);
}

// Stops the ADC first, then the notifications, waits a limited time for the confirmation and
// closes the connection whether or not it came. When not connected, it counts as stopped at once
// and close() is not called.
void ZumeloDevice::innerStop()
{
    awaitingStopConfirmation = connectionState() == CONNECTED;
    rateWatchTicks = 0;
    if (!awaitingStopConfirmation) {
        stopAcknowledged = true;
        qDebug() << "ALREADY STOPPED" << name();
        return;
    }
    // Must be reset before the write below, because the confirmation can arrive as soon as events
    // turn.
    stopAcknowledged = false;
    const BleWaits& waits = BleWaits::Current();
    QPointer<ZumeloDevice> self(this);
    if (headsetService) {
        if (controlCharacteristic.isValid()) {
            // The layout of StartCommand with mode and rate both 0.
            headsetService->writeCharacteristic(controlCharacteristic, QByteArray(2, '\0'),
                                                QLowEnergyService::WriteWithResponse);
            console(QStringLiteral("STOP ADC"));
        }
        BleWaits::PumpEvents(waits.headsetStopGapMs, waits.headsetStopGapMs);
        if (!self)
            return;
        // The service is tested again because events turned since the first test.
        if (headsetService && dataNotificationDescriptor.isValid()) {
            headsetService->writeDescriptor(dataNotificationDescriptor, NotifyOff);
            console(QStringLiteral("STOP NOTIFY"));
        }
    }
    // The condition tests self first: once the object is gone, stopAcknowledged must not be read.
    const qint64 elapsed = BleWaits::PumpEvents(waits.headsetStopConfirmMs, 50,
                                                [&] { return !self || stopAcknowledged; });
    if (!self)
        return;
    console(stopAcknowledged ? QStringLiteral("DEVICE STOPPED SUCCESSFULLY")
                             : QStringLiteral("<span style=\"color: #CC0\">DEVICE NOT STOPPED</span>"));
    qDebug() << "STOPPED" << name() << "in" << elapsed << "ms";
    close();
}

// Judges the rate on ticks 1 to 199 after a start, logs the end of the watch on tick 200 and does
// nothing later. Both start and innerStop set the ticks back to 0.
void ZumeloDevice::innerWatchConnection()
{
    const double ratio = m_samplingRate > 0 ? counter->dataRate() / double(m_samplingRate) : 0.0;
    ++rateWatchTicks;
    if (rateWatchTicks < rateWatchLimit) {
        // Almost no data counts neither as wrong nor as right. At 125 Hz, up to 37.5 samples per
        // second are passed over, 60 (0.48) counts as wrong and 100 (0.8) as right.
        if (ratio <= 0.3)
            return;
        if (ratio < 0.59 || ratio > 1.3) {
            GlobalConsole::writeLine(QStringLiteral("KINDA WRONG DATA RATE ")
                                     + QString::number(ratio, 'g', 6));
            ++wrongRateCount;
        } else {
            // A good tick takes back one wrong one, so scattered outliers do not add up to a
            // report.
            wrongRateCount = std::max(0, wrongRateCount - 1);
        }
        // Equality reports once on reaching 10 and stays quiet at 11 and above; a count that comes
        // back to 10, from either side, reports again.
        if (wrongRateCount == wrongRateThreshold) {
            if (WATCH_WRONG_DATA_RATE)
                emit wrongDataRate();
            GlobalConsole::writeLine(QStringLiteral("WRONG DATA RATE!!!"));
        }
    } else if (rateWatchTicks == rateWatchLimit) {
        GlobalConsole::writeLine(QStringLiteral("From now on bad frame rate is not watched"));
    }
}
