/*
 * Runs one belt or sensor over Bluetooth Low Energy: the advertised name and variant settle its
 * kind, channels, references and rate, then it looks up the services, sends signed settings and
 * passes decoded packets on. The service handlers may finish in either order, so start remembers a
 * request that comes too early and startWhenReady repeats it once the characteristics of the kind
 * are known. Impedance measurement stops a running recording first, and a start ends the
 * measurement. innerStop keeps events turning while it waits, so the device can be deleted inside
 * it and callers must check for that before touching members.
 */
#include "devices/belt/OrvaneDevice.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include "devices/DataCounter.h"
#include "devices/ble/BleController.h"
#include "devices/ble/BleService.h"
#include "devices/ble/BleWaits.h"

namespace {

const QBluetoothUuid DeviceInformationUuid(QBluetoothUuid::ServiceClassUuid::DeviceInformation);
const QBluetoothUuid ModelNumberUuid(QBluetoothUuid::CharacteristicType::ModelNumberString);
const QBluetoothUuid FirmwareRevisionUuid(
    QBluetoothUuid::CharacteristicType::FirmwareRevisionString);
const QBluetoothUuid NotificationConfigUuid(
    QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);

// The model text of the 21-channel belts in the Mini layout.
const QByteArray MiniModel = QByteArrayLiteral("1904");
// The one 16-channel cap that shows under a name of its own.
const QString CapName = QStringLiteral("OV2-EEG16-1024");

// Settings properties name the belt enumerations without their class.
void registerBeltEnumerations()
{
    // The static variable's initialiser runs once per process, however many devices are created.
    static const bool registered = [] {
        const auto alias = [](QMetaType type, const QByteArray& name) {
            // An alias resolves only to a type that has its id.
            type.id();
            QMetaType::registerNormalizedTypedef(name, type);
            QMetaType::registerNormalizedTypedef("OrvaneDevice::" + name, type);
        };
        alias(QMetaType::fromType<BeltDefaults::OV2_Frequency>(), "OV2_Frequency");
        alias(QMetaType::fromType<BeltDefaults::EmgTrov_Frequency>(), "EmgTrov_Frequency");
        alias(QMetaType::fromType<BeltDefaults::EcgTrov_Frequency>(), "EcgTrov_Frequency");
        alias(QMetaType::fromType<BeltDefaults::ExG_Accelerometer>(), "ExG_Accelerometer");
        alias(QMetaType::fromType<BeltDefaults::ExG_Gyro>(), "ExG_Gyro");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

const QBluetoothUuid OrvaneDevice::DataServiceUuid(
    QStringLiteral("5775ab91-ee53-57e1-a77b-1c87183bd78c"));
const QBluetoothUuid OrvaneDevice::MainDataUuid(
    QStringLiteral("75851135-953a-7739-c781-5a935531397a"));
const QBluetoothUuid OrvaneDevice::EcgDataUuid(
    QStringLiteral("59573ef1-5389-575f-87d5-5f31fcdcba7b"));
const QBluetoothUuid OrvaneDevice::ImpedanceUuid(
    QStringLiteral("7cece531-5773-5598-b885-5c193377de57"));
const QBluetoothUuid OrvaneDevice::EmgMotionUuid(
    QStringLiteral("a397cc38-e8c3-5d7c-9353-31bae53881ff"));
const QBluetoothUuid OrvaneDevice::EcgMotionUuid(
    QStringLiteral("aae8a15e-db13-53fd-9efc-1fab1717aee5"));
const QBluetoothUuid OrvaneDevice::ControlServiceUuid(
    QStringLiteral("a183c5a7-1e93-8deb-a113-e8d5bb5581db"));
const QBluetoothUuid OrvaneDevice::ControlUuid(
    QStringLiteral("7395ca15-5997-5a1b-a138-75a7a573b8e5"));
const QBluetoothUuid OrvaneDevice::CalibrationUuid(
    QStringLiteral("13553757-7d95-5fd9-91b3-87cf759abc79"));

// start replaces a rate outside this list by 250.
const QList<int> OrvaneDevice::AcceptedRates = {100, 125, 250, 500, 1000, 2000};

// Gives the rate code for recording settings: 125 gives 0, 250 falls to the default 1, 500 gives 2
// and 1000 gives 3. Impedance settings use fixed codes instead, see writeEegSettings.
quint8 OrvaneDevice::RecordRateCode(int samplingRate)
{
    switch (samplingRate) {
    case 100:
    case 125: return 0;
    case 500: return 2;
    case 1000:
    case 2000: return 3;
    default: return 1;
    }
}

// Starts from the 16-channel layout and lets the first matching name branch replace what differs.
// The reference indices count wire channels while m_channelNames ends up without the references,
// so wireChannelCount is worked out last, from the final names.
OrvaneDevice::OrvaneDevice(const QBluetoothDeviceInfo& info, QObject* parent, QString variant)
    : AbstractBleDevice(info, parent)
{
    registerBeltEnumerations();
    // Neutral values for the largest belt, used until a calibration block has been read.
    calibration.gains = QList<double>(21, 1.0);
    calibration.offsets = QList<double>(21, 0.0);

    const QString advertised = info.name();
    m_name = advertised;
    m_privateName = advertised;
    m_channelNames = OV_ChanNames16;
    // Both indices name the same channel, which ParseData takes as a single reference. Belts run
    // as one channel keep this index; it lies beyond their two wire channels, so ParseData gives
    // the difference of the pair.
    firstReferenceIndex = secondReferenceIndex = int(m_channelNames.size()) - 1;
    m_variant = std::move(variant);
    // The text after the last dash, so a name ending in -1090 gives 1090.
    m_serialNumber = advertised.section(QLatin1Char('-'), -1);

    const auto startsWith = [&advertised](const char* prefix) {
        return advertised.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    // The cap's name also begins with OV2-EEG16-, so it is tested in full before the prefixes.
    // m_privateName keeps the advertised name for hasImpedance.
    if (advertised == CapName) {
        m_name = QStringLiteral("QV16-Cap (0001)");
    } else if (startsWith("OV2-EEG21-")) {
        const bool mini = m_variant == QLatin1String("Mini");
        const QList<QString>& onAir = mini ? OV_ChanNames21Mini : OV_ChanNames21;
        m_channelNames = mini ? OV_ChanNames21MiniOpt : OV_ChanNames21Opt;
        // Looked up in the list in on-air order, because the Opt lists no longer contain the
        // references.
        firstReferenceIndex = int(onAir.indexOf(QStringLiteral("A1")));
        secondReferenceIndex = int(onAir.indexOf(QStringLiteral("A2")));
        m_samplingRate = float(DefaultOV2Frequency);
    } else if (startsWith("EMG-TROV")) {
        m_kind = EMGSensor;
        readStandardModel = false;
        m_samplingRate = float(DefaultEmgTrovFrequency);
        m_channelNames = {QStringLiteral("EMG")};
        // A prefix test, so variants that add motion to the envelope get the envelope channel and
        // its rate of 100 as well.
        if (m_variant.startsWith(EnvelopeEMG)) {
            m_channelNames = {EnvelopeEMG};
            m_samplingRate = 100;
        } else if (m_variant == QLatin1String("ECG")) {
            m_channelNames = {QStringLiteral("ECG")};
        }
        // The serial number decides whether there is a gyroscope. One that is not a number reads
        // as 0 and counts as having none.
        gyroscopeCapable = m_serialNumber.toInt(nullptr, 10) >= 1086;
    } else if (startsWith("ECG-TROV")) {
        m_kind = ECGSensor;
        readStandardModel = false;
        m_samplingRate = float(DefaultEcgTrovFrequency);
        m_channelNames = {QStringLiteral("ECG")};
    } else if (OV_SorvikaNames.contains(advertised, Qt::CaseInsensitive)) {
        m_name = subName(advertised);
        m_channelNames = OV_ChanNames1;
        m_samplingRate = float(DefaultOV2Frequency);
    } else if (startsWith("OV2-EEG16-")
               && (m_variant == QLatin1String("ECGx1") || m_variant == QLatin1String("ECG"))) {
        m_channelNames = OV_ChanNames1;
        m_samplingRate = float(DefaultOV2Frequency);
    }
    // Every EEG belt runs at the configured rate: the settings packet asks for it.
    if (m_kind == EEGBelt && m_samplingRate == 0)
        m_samplingRate = float(DefaultOV2Frequency);

    if (m_channelNames == OV_ChanNames16) {
        // The 16 wire channels are referred to the last one, which leaves the blocks.
        wireChannelCount = int(m_channelNames.size());
        // The reference leaves the names only after wireChannelCount has been taken, since the
        // decoder still has to read it.
        m_channelNames.removeAt(firstReferenceIndex);
    } else {
        // The 19 names of a 21-channel belt need two references added back. One-channel belts and
        // the sensors keep their count.
        wireChannelCount = int(m_channelNames.size()) + (m_channelNames.size() > 18 ? 2 : 0);
    }
    m_channelCount = int(m_channelNames.size());
}

OrvaneDevice::~OrvaneDevice()
{
    stopImpedanceTimer();
}

// Tests the advertised name, because the display name of some belts no longer begins with OV2.
bool OrvaneDevice::hasImpedance()
{
    return m_privateName.startsWith(QLatin1String("OV2")) && m_privateName != CapName;
}

bool OrvaneDevice::hasAccelerometer()
{
    return m_variant.contains(MotionXYZ);
}

// Needs both a sensor with a gyroscope and a variant that asks for it.
bool OrvaneDevice::hasGyros()
{
    return gyroscopeCapable && m_variant.contains(MotionXYZg);
}

QString OrvaneDevice::deviceType()
{
    switch (m_kind) {
    case ECGSensor: return QStringLiteral("ECG-TROV");
    case EMGSensor: return QStringLiteral("EMG-TROV");
    default: return QStringLiteral("Orvane");
    }
}

QString OrvaneDevice::deviceVersion()
{
    return modelText;
}

QList<QString> OrvaneDevice::variants()
{
    return DeviceVariants(name());
}

QString OrvaneDevice::firmwareVersion()
{
    return firmwareText;
}

bool OrvaneDevice::readStandardModelService()
{
    return readStandardModel;
}

// Tells whether start can send everything its kind needs: the EEG belts also need the calibration
// characteristic, and each sensor kind its own motion characteristic. The impedance characteristic
// is not asked for here.
bool OrvaneDevice::allServicesValid() const
{
    return dataService && controlService && controlCharacteristic.isValid()
        && (calibrationCharacteristic.isValid() || m_kind != EEGBelt)
        && dataCharacteristic.isValid()
        && (m_kind != EMGSensor || emgMotionCharacteristic.isValid())
        && (m_kind != ECGSensor || ecgMotionCharacteristic.isValid());
}

// Returns true only when the settings have been sent. A call before the characteristics are known
// returns false but keeps the rate and the request, and startWhenReady calls again with that rate.
bool OrvaneDevice::start(int samplingRate)
{
    // A stop keeps events turning; whatever asks for a start meanwhile is too late.
    if (isStopping() || innerStopping)
        return false;
    if (!AcceptedRates.contains(samplingRate))
        samplingRate = 250;
    m_samplingRate = float(samplingRate);
    // Ends an impedance measurement, which would otherwise go on reading during the recording.
    stopImpedanceTimer();
    running = true;
    startReadBattery();
    // The state handlers start the device once every characteristic of its kind is known.
    if (!allServicesValid()) {
        startPending = true;
        return false;
    }
    enableNotifications(dataNotificationDescriptor, true);
    switch (m_kind) {
    case EEGBelt:
        writeEegSettings(0);
        // The block arrives later through parseControlCharacteristic. Samples decoded before then
        // use the gains and offsets already held.
        controlService->readCharacteristic(calibrationCharacteristic);
        break;
    case ECGSensor:
        writeSettingsECG(EcgTroveSettings());
        enableNotifications(ecgMotionDescriptor, true);
        break;
    case EMGSensor:
        // The gyroscope models take a settings message of their own, and onNotification expects
        // their longer motion packets by the same flag.
        if (gyroscopeCapable)
            writeSettingsEMGGyro(EmgTroveGyroSettings());
        else
            writeSettingsEMG(EmgTroveSettings());
        enableNotifications(emgMotionDescriptor, true);
        break;
    }
    counter->reset(-1);
    startPending = false;
    return true;
}

// Sends the stop message, waits for its write to be confirmed and then switches the notifications
// off. The wait ends after beltStopMs at the latest, and the notifications go off even without a
// confirmation.
void OrvaneDevice::innerStop()
{
    // Events run during the wait and may ask for another stop; the flag turns such a call away and
    // also blocks start.
    if (innerStopping)
        return;
    innerStopping = true;
    stopImpedanceTimer();
    running = false;
    if (controlService && controlCharacteristic.isValid()) {
        // Cleared before the write, so a confirmation left from an earlier stop cannot end this
        // wait.
        stopPacketConfirmed = false;
        writeSettings(signedMessageBytes(stopMessage(), m_kind));
        QPointer<OrvaneDevice> self(this);
        const int wait = BleWaits::Current().beltStopMs;
        // The condition tests self first, because stopPacketConfirmed belongs to an object that
        // may be gone by then.
        BleWaits::PumpEvents(wait, wait, [&] { return !self || stopPacketConfirmed; });
        if (!self)
            return;
    }
    if (dataService) {
        // The descriptors of the other kinds are invalid here and enableNotifications passes over
        // them, so no test of the kind is needed.
        enableNotifications(dataNotificationDescriptor, false);
        enableNotifications(emgMotionDescriptor, false);
        enableNotifications(ecgMotionDescriptor, false);
    }
    innerStopping = false;
}

// Switching on stops a running recording, sends the impedance settings and reads the impedance
// characteristic at each timer tick. Switching off starts recording again at the rate last used.
void OrvaneDevice::measureImpedance(bool on)
{
    if (isStopping())
        return;
    if (!on) {
        stopImpedanceTimer();
        start(int(samplingRate()));
        return;
    }
    if (running) {
        // innerStop may end with this device deleted, so nothing of it may be touched before self
        // is tested.
        QPointer<OrvaneDevice> self(this);
        innerStop();
        if (!self)
            return;
    }
    // Created at the first measurement and reused afterwards, so its signal is connected only
    // once.
    if (!impedanceTimer) {
        impedanceTimer = new QTimer(this);
        impedanceTimer->setInterval(BleWaits::Current().beltImpedanceMs);
        connections << connect(impedanceTimer, &QTimer::timeout, this, [this] {
            if (dataService && impedanceCharacteristic.isValid())
                dataService->readCharacteristic(impedanceCharacteristic);
        });
    }
    writeEegSettings(1);
    impedanceTimer->start();
}

// Understands "blink" and "led=r,g,b" for the sensors; EEG belts and other texts are ignored.
void OrvaneDevice::customCommand(QString command)
{
    if (m_kind == EEGBelt)
        return;
    if (command == QLatin1String("blink")) {
        static const QByteArray green = ledBytes(0, 255, 0);
        static const QByteArray off = ledBytes(0, 0, 0);
        static const QByteArray blue = ledBytes(0, 0, 255);
        writeSettings(green);
        // The device is the timers' context: the sequence ends with it.
        const int step = BleWaits::Current().beltBlinkStepMs;
        // After the first green, odd steps switch the light off and even ones back to green. Step
        // 10 is green and step 11 leaves it blue.
        for (int i = 1; i <= 10; ++i) {
            const QByteArray& packet = i % 2 ? off : green;
            QTimer::singleShot(i * step, this, [this, packet] { writeSettings(packet); });
        }
        QTimer::singleShot(11 * step, this, [this] { writeSettings(blue); });
        return;
    }
    if (!command.startsWith(QLatin1String("led=")))
        return;
    const QStringList parts = command.mid(4).split(QLatin1Char(','));
    // "led=255,0,64" gives three parts. With fewer than three the colour stays 0, 0, 0, and parts
    // after the third are ignored.
    quint8 rgb[3] = {0, 0, 0};
    if (parts.size() >= 3) {
        // Text that is not a number gives 0, and larger numbers keep their low byte: 300 becomes
        // 44.
        for (int i = 0; i < 3; ++i)
            rgb[i] = quint8(parts[i].toUShort() & 0xFF);
    }
    writeSettings(ledBytes(rgb[0], rgb[1], rgb[2]));
}

// Opens the services this device uses and ignores the others. The signals are connected before
// discoverDetails, so no state change of the discovery can be missed.
void OrvaneDevice::parseDiscoveredService(QBluetoothUuid uuid)
{
    BleController* controller = bleController();
    if (!controller)
        return;
    if (uuid == DataServiceUuid) {
        dataService = controller->createServiceObject(uuid, this);
        if (!dataService)
            return;
        connections << connect(dataService, &BleService::stateChanged, this,
                               &OrvaneDevice::onDataStateChanged, Qt::QueuedConnection);
        connections << connect(dataService, &BleService::characteristicChanged, this,
                               &OrvaneDevice::onNotification, Qt::QueuedConnection);
        // Impedance values come from this service and calibration blocks from the control service;
        // one handler takes both and tells them apart by characteristic.
        connections << connect(dataService, &BleService::characteristicRead, this,
                               &OrvaneDevice::parseControlCharacteristic, Qt::QueuedConnection);
        dataService->discoverDetails();
    } else if (uuid == ControlServiceUuid) {
        controlService = controller->createServiceObject(uuid, this);
        if (!controlService)
            return;
        connections << connect(controlService, &BleService::stateChanged, this,
                               &OrvaneDevice::onControlStateChanged, Qt::QueuedConnection);
        connections << connect(controlService, &BleService::characteristicRead, this,
                               &OrvaneDevice::parseControlCharacteristic, Qt::QueuedConnection);
        // Direct, so the stop wait sees the confirmation while it keeps events turning.
        connections << connect(controlService, &BleService::characteristicWritten, this,
                               &OrvaneDevice::onControlWritten, Qt::DirectConnection);
        controlService->discoverDetails();
    } else if (uuid == DeviceInformationUuid) {
        informationService = openInformationTexts();
        if (informationService)
            connections << connect(informationService, &BleService::characteristicRead, this,
                                   &OrvaneDevice::onInformationRead, Qt::QueuedConnection);
    }
}

// Called from both services' handlers, as either may finish last. Without a pending request the
// device stays idle.
void OrvaneDevice::startWhenReady()
{
    if (startPending && allServicesValid())
        start(int(samplingRate()));
}

void OrvaneDevice::onDataStateChanged(QLowEnergyService::ServiceState state)
{
    if (state != QLowEnergyService::RemoteServiceDiscovered || !dataService)
        return;
    // The ECG sensor sends its samples on a characteristic of its own; the other two kinds share
    // the main one.
    dataCharacteristic =
        dataService->characteristic(m_kind == ECGSensor ? EcgDataUuid : MainDataUuid);
    if (dataCharacteristic.isValid()) {
        dataNotificationDescriptor = dataCharacteristic.descriptor(NotificationConfigUuid);
        bool complete = true;
        if (m_kind == EEGBelt) {
            impedanceCharacteristic = dataService->characteristic(ImpedanceUuid);
            complete = impedanceCharacteristic.isValid();
        }
        // For a sensor this call comes before the motion characteristic has been looked up, so at
        // the first discovery it is the call at the end that starts the device.
        if (complete)
            startWhenReady();
    }
    if (m_kind == EMGSensor) {
        emgMotionCharacteristic = dataService->characteristic(EmgMotionUuid);
        if (!emgMotionCharacteristic.isValid())
            return;
        emgMotionDescriptor = emgMotionCharacteristic.descriptor(NotificationConfigUuid);
    } else if (m_kind == ECGSensor) {
        ecgMotionCharacteristic = dataService->characteristic(EcgMotionUuid);
        if (!ecgMotionCharacteristic.isValid())
            return;
        ecgMotionDescriptor = ecgMotionCharacteristic.descriptor(NotificationConfigUuid);
    } else {
        return;
    }
    // The motion descriptor must be set before this call, or start would pass over it and the
    // motion data would stay off.
    startWhenReady();
}

void OrvaneDevice::onControlStateChanged(QLowEnergyService::ServiceState state)
{
    if (state != QLowEnergyService::RemoteServiceDiscovered || !controlService)
        return;
    controlCharacteristic = controlService->characteristic(ControlUuid);
    // Only EEG belts have calibration to fetch. Without that characteristic the pending start is
    // not tried here.
    if (controlCharacteristic.isValid() && m_kind == EEGBelt) {
        calibrationCharacteristic = controlService->characteristic(CalibrationUuid);
        if (!calibrationCharacteristic.isValid())
            return;
    }
    startWhenReady();
}

// Keeps the model and firmware texts. The Mini model text also overrides the channel layout chosen
// from the name and variant.
void OrvaneDevice::onInformationRead(BleCharacteristic characteristic, QByteArray value)
{
    if (characteristic.uuid == ModelNumberUuid) {
        modelText = QString::fromUtf8(value);
        if (value == MiniModel) {
            // Compared before the names are replaced, so listeners hear of new channels only when
            // the layout really changes.
            const bool changed = m_channelNames != OV_ChanNames21MiniOpt;
            m_channelNames = OV_ChanNames21MiniOpt;
            // Names, reference indices and both counts change together, since ParseData would mix
            // up channels if one of them stayed from the other layout.
            firstReferenceIndex = int(OV_ChanNames21Mini.indexOf(QStringLiteral("A1")));
            secondReferenceIndex = int(OV_ChanNames21Mini.indexOf(QStringLiteral("A2")));
            m_channelCount = int(m_channelNames.size());
            // The decoder reads the two reference channels too.
            wireChannelCount = m_channelCount + 2;
            if (changed)
                emit channelsChanged();
        }
        emit deviceInfoChanged();
    } else if (characteristic.uuid == FirmwareRevisionUuid) {
        firmwareText = QString::fromUtf8(value);
        emit deviceInfoChanged();
    } else {
        qDebug() << "UNPARSED OV" << characteristic.uuid;
    }
}

// Routes a packet by its characteristic, and for the EMG motion characteristic also by variant,
// because the same characteristic carries envelope, motion or both.
void OrvaneDevice::onNotification(BleCharacteristic characteristic, QByteArray value)
{
    const QBluetoothUuid& uuid = characteristic.uuid;
    if (uuid == MainDataUuid || uuid == EcgDataUuid) {
        emitSample(receiveData(value));
    } else if (uuid == EmgMotionUuid) {
        // This test must come before the comparison with EnvelopeEMG alone, or the combined
        // packets would be read as pure motion.
        if (m_variant.startsWith(EnvelopeEMG + MotionXYZ)) {
            const auto [envelope, motion] = ParseEEMG_XYZData_Separate(
                value, nullptr, gyroscopeCapable, accScale, gyroScale);
            if (!envelope.isEmpty())
                emitSample(envelope);
            if (!motion.isEmpty())
                emitAccelerometerSample(motion);
        } else if (m_variant != EnvelopeEMG) {
            // Motion flags start at bit 1 of the mask byte here; the ECG sensor's start at bit 0
            // and never include a gyroscope.
            emitAccelerometerSample(
                ParseXYZData(value, nullptr, gyroscopeCapable, 1, accScale, gyroScale));
        } else {
            emitSample(ParseEEMGData(value));
        }
    } else if (uuid == EcgMotionUuid) {
        emitAccelerometerSample(ParseXYZData(value, nullptr, false, 0, accScale, gyroScale));
    }
}

// Ends the wait in innerStop. Only the first byte is compared, which relies on the signed packet
// beginning with the message's own first byte; other writes confirmed during the stop do not
// count.
void OrvaneDevice::onControlWritten(BleCharacteristic characteristic, QByteArray value)
{
    if (characteristic.uuid == ControlUuid && innerStopping && !value.isEmpty()
        && value.front() == stopMessage().front())
        stopPacketConfirmed = true;
}

QList<QList<float>> OrvaneDevice::receiveData(const QByteArray& value)
{
    switch (m_kind) {
    case EMGSensor: return ParseEMGData(value);
    case ECGSensor: return ParseECGData(value);
    default:
        // A wire count of 1 stands for the pair of a one-channel belt; ParseData widens it to two
        // itself.
        return ParseData(value, wireChannelCount, firstReferenceIndex, secondReferenceIndex,
                         calibration.gains, calibration.offsets);
    }
}

void OrvaneDevice::parseControlCharacteristic(const BleCharacteristic& characteristic,
                                              QByteArray value)
{
    if (characteristic.uuid == CalibrationUuid) {
        OrvaneCalibration parsed;
        // The number of named channels selects the 16- or 21-channel block layout. A block that is
        // too short leaves the calibration in use unchanged.
        if (ParseCalibration(value, channelCount(), parsed)) {
            calibration = parsed;
            if (!parsed.refusedGains.isEmpty())
                qWarning() << "Calibration of" << name() << "gives no usable gain for wire channels"
                           << parsed.refusedGains << "- they keep gain 1";
        } else
            qDebug() << "Calibration block too short" << value.size() << name();
    } else if (characteristic.uuid == ImpedanceUuid) {
        // A block of the wrong size gives an empty list, and listeners are then told nothing.
        const QList<double> impedances = ParseImpedance(value, wireChannelCount, channelCount());
        if (!impedances.isEmpty())
            emit impedanceFetched(impedances);
    }
}

// The write asks for a response because innerStop waits for its confirmation. While the control
// characteristic is unknown the packet is dropped without notice.
void OrvaneDevice::writeSettings(const QByteArray& packet)
{
    if (controlService && controlCharacteristic.isValid())
        controlService->writeCharacteristic(controlCharacteristic, packet,
                                            QLowEnergyService::WriteWithResponse);
}

void OrvaneDevice::writeSettings(const OrvaneSettings& settings)
{
    writeSettings(signedMessageBytes(settingsMessage(settings), m_kind));
}

void OrvaneDevice::writeSettings21(const OrvaneSettings21& settings)
{
    const QByteArray message = settings21Message(settings);
    const QByteArray packet = signedMessageBytes(message, m_kind);
    qDebug() << "Settings21" << message.toHex('-') << packet.toHex(' ');
    writeSettings(packet);
}

void OrvaneDevice::writeSettingsECG(const EcgTroveSettings& settings)
{
    // The scale follows the range sent with the settings, so motion packets are converted with the
    // range the sensor was asked to use.
    accScale = OrvanePackets::accelerometerScale(EcgTrov_AccelerometerRange);
    writeSettings(signedMessageBytes(ecgSettingsMessage(settings, m_variant), m_kind));
    // The lead-off setting is a packet of its own and follows the main settings.
    const QByteArray leadOff = leadOffPacket();
    writeSettings(leadOff);
    qDebug() << "ECG lead off Settings written" << leadOff.toHex();
}

void OrvaneDevice::writeSettingsEMG(const EmgTroveSettings& settings)
{
    accScale = OrvanePackets::accelerometerScale(EmgTrov_AccelerometerRange);
    writeSettings(signedMessageBytes(emgSettingsMessage(settings, m_variant), m_kind));
}

void OrvaneDevice::writeSettingsEMGGyro(const EmgTroveGyroSettings& settings)
{
    accScale = OrvanePackets::accelerometerScale(EmgTrov_AccelerometerRange);
    // Leaves the plain resolution in force: a raw 100 becomes 437.5 mdps.
    gyroScale = 1.0;
    writeSettings(signedMessageBytes(emgGyroSettingsMessage(settings, m_variant), m_kind));
}

// Mode 0 records and mode 1 measures impedance. Belts with 19 or more named channels take the
// 21-channel message, the others the shorter form.
void OrvaneDevice::writeEegSettings(quint8 mode)
{
    const int rate = int(samplingRate());
    if (channelCount() >= 19) {
        OrvaneSettings21 settings;
        settings.mode = mode;
        // Impedance ignores the recording rate and uses a fixed code, 0 here and 1 in the other
        // message. Recording at 500 would send 2.
        settings.rateCode = mode == 1 ? 0 : RecordRateCode(rate);
        writeSettings21(settings);
        return;
    }
    OrvaneSettings settings;
    settings.mode = mode;
    settings.rateCode = mode == 1 ? 1 : RecordRateCode(rate);
    // 0x0300 sets bits 8 and 9, two channels, matching the pair whose difference ParseData
    // returns. The impedance mode keeps the default mask.
    if (mode == 0 && channelCount() == 1)
        settings.channelMask = 0x0300;
    writeSettings(settings);
}

// The timer does not exist until impedance has been measured once, so calling this at any time is
// allowed.
void OrvaneDevice::stopImpedanceTimer()
{
    if (impedanceTimer)
        impedanceTimer->stop();
}

// Does nothing for a descriptor that was not found, so callers may pass those of every kind.
void OrvaneDevice::enableNotifications(const BleDescriptor& descriptor, bool on)
{
    if (dataService && descriptor.isValid())
        dataService->writeDescriptor(descriptor, on ? NotifyOn : NotifyOff);
}
