/*
 * Runs the common life of a Bluetooth LE device: connecting, service discovery, battery reads, a
 * watch for silent links and an orderly stop. Controller signals arrive queued; a new link leads
 * to discovery, which handles the battery service here and hands the listed others to the subclass
 * through parseDiscoveredService(). Once watchConnection() has run, a timer compares the age of
 * the last data with a limit and stops the device when it is exceeded. stop() ends in close(),
 * which drops the controller, so code that uses it tests the pointer first.
 */
#include "devices/ble/AbstractBleDevice.h"

#include <QDebug>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>

#include "core/console/GlobalConsole.h"
#include "devices/DataCounter.h"
#include "devices/ble/BleController.h"
#include "devices/ble/BleService.h"
#include "devices/ble/BleTransport.h"
#include "devices/ble/BleWaits.h"

namespace {

const QString DeviceType = QStringLiteral("BLE_DEVICE");
const QBluetoothUuid BatteryServiceUuid(QBluetoothUuid::ServiceClassUuid::BatteryService);
const QBluetoothUuid BatteryLevelUuid(QBluetoothUuid::CharacteristicType::BatteryLevel);
const QBluetoothUuid DeviceInformationUuid(QBluetoothUuid::ServiceClassUuid::DeviceInformation);
const QBluetoothUuid ModelNumberUuid(QBluetoothUuid::CharacteristicType::ModelNumberString);
const QBluetoothUuid FirmwareRevisionUuid(
    QBluetoothUuid::CharacteristicType::FirmwareRevisionString);

} // namespace

// Values for a characteristic's client configuration descriptor, low byte first: 01 00 is 0x0001,
// the notification bit.
const QByteArray AbstractBleDevice::NotifyOn = QByteArray::fromHex("0100");
const QByteArray AbstractBleDevice::NotifyOff = QByteArray::fromHex("0000");

AbstractBleDevice::AbstractBleDevice(const QBluetoothDeviceInfo& info, QObject* parent)
    : AbstractDevice(parent), deviceInfo(info)
{
    controller = BleTransport::Current()->createCentral(info, this);
    // Queued, so the handlers run from the event loop and not inside a call of the controller,
    // which a handler might lead to being dropped.
    connections << connect(controller, &BleController::discoveryFinished, this,
                           &AbstractBleDevice::onDiscoveryFinished, Qt::QueuedConnection);
    connections << connect(controller, &BleController::errorOccurred, this,
                           &AbstractBleDevice::onError, Qt::QueuedConnection);
    connections << connect(controller, &BleController::connected, this,
                           &AbstractBleDevice::onConnected, Qt::QueuedConnection);
    connections << connect(controller, &BleController::disconnected, this,
                           &AbstractBleDevice::onDisconnected, Qt::QueuedConnection);
}

AbstractBleDevice::~AbstractBleDevice()
{
    connections.clear();
    if (watchTimer)
        watchTimer->stop();
    controller = nullptr;
}

void AbstractBleDevice::open()
{
    // close() clears the controller and this class creates one only in its constructor, so opening
    // again after a close does nothing.
    if (!controller)
        return;
    setConnectedState(AWAITING_CONNECTION);
    controller->connectToDevice();
}

void AbstractBleDevice::close()
{
    if (!controller)
        return;
    controller->disconnectFromDevice();
    // Deletion waits for the event loop, as the controller may still be in the middle of a call.
    // Clearing the pointer at once makes a second close() return early and keeps late queued
    // handlers off the old object.
    controller->deleteLater();
    controller = nullptr;
    GlobalConsole::writeItem(QStringLiteral("CLOSING DEVICE"), QStringLiteral("QV"));
}

bool AbstractBleDevice::stop()
{
    // A stop asked for while innerStop keeps events turning is this one.
    if (stopping)
        return true;
    // The device may be destroyed while innerStop() turns events. The guarded pointer is then
    // null, and no member may be touched any more.
    QPointer<AbstractBleDevice> self(this);
    stopping = true;
    // Runs before close(), while the controller still exists, so that a subclass can send its last
    // packets.
    innerStop();
    if (!self)
        return true;
    stopping = false;
    stopTimer();
    close();
    setConnected(false);
    return true;
}

bool AbstractBleDevice::hasBattery()
{
    // A fixed answer that does not depend on whether discovery found a battery service.
    return true;
}

bool AbstractBleDevice::readStandardModelService()
{
    // An override that returns false skips the device information service during discovery;
    // openInformationTexts() can still create it later.
    return true;
}

QBluetoothDeviceInfo AbstractBleDevice::bluetoothDeviceInfo() const
{
    return deviceInfo;
}

// Only writes the service's characteristics and descriptors to the debug log; it changes no state
// and reads no values.
void AbstractBleDevice::parseService(BleService* service, QString name)
{
    if (!service)
        return;
    const QList<BleCharacteristic> characteristics = service->characteristics();
    qDebug() << "PARSING SERVICE" << name << service->serviceUuid() << characteristics.size()
             << "chars";
    for (const BleCharacteristic& c : characteristics) {
        QString properties;
        if (c.properties.testFlag(QLowEnergyCharacteristic::Read))
            properties += QStringLiteral("READ ");
        if (c.properties.testFlag(QLowEnergyCharacteristic::Write))
            properties += QStringLiteral("WRITE ");
        if (c.properties.testFlag(QLowEnergyCharacteristic::Notify))
            properties += QStringLiteral("NOTIFY ");
        qDebug() << "CHARACTERISTIC" << c.uuid << c.name << properties;
        for (const BleDescriptor& d : c.descriptors)
            qDebug() << "  DESCRIPTORS" << d.uuid << d.name << d.isValid();
    }
}

// Hook for subclasses, called on each watch tick that finds the data recent enough.
void AbstractBleDevice::innerWatchConnection()
{
}

void AbstractBleDevice::watchConnection()
{
    counter->reset(-1);
    // The timer is made once. A later call only restarts it, and the tick count towards the next
    // battery read goes on from where it stood.
    if (!watchTimer) {
        watchTimer = new QTimer(this);
        watchTimer->setInterval(BleWaits::Current().watchIntervalMs);
        watchTicks = 0;
        // Counted in ticks, not in time: at an interval of 1000 ms, for example, 600 ticks would
        // be ten minutes.
        batteryReadPeriod = 600;
        connections << connect(watchTimer, &QTimer::timeout, this,
                               &AbstractBleDevice::onWatchTick, Qt::QueuedConnection);
    }
    counter->updateTime();
    watchTimer->start();
}

BleService* AbstractBleDevice::openInformationTexts()
{
    // The service object made during discovery is reused if there is one. A set member also means
    // the handler is already connected, so repeated calls do not connect it twice and double the
    // reads.
    if (!informationTextsService) {
        informationTextsService = deviceInformationService;
        if (!informationTextsService && controller)
            informationTextsService = controller->createServiceObject(DeviceInformationUuid, this);
        if (!informationTextsService)
            return nullptr;
        connections << connect(informationTextsService, &BleService::stateChanged, this,
                               &AbstractBleDevice::onInformationTextsState,
                               Qt::QueuedConnection);
    }
    const QLowEnergyService::ServiceState state = informationTextsService->state();
    // A service whose details are already known sends no new state change, so the handler is
    // called directly, and each such call reads the texts again. While details are still being
    // discovered neither branch applies: the signal will bring the handler.
    if (state == QLowEnergyService::RemoteServiceDiscovered)
        onInformationTextsState(state);
    else if (state == QLowEnergyService::RemoteService)
        informationTextsService->discoverDetails();
    return informationTextsService;
}

void AbstractBleDevice::onInformationTextsState(QLowEnergyService::ServiceState state)
{
    if (state != QLowEnergyService::RemoteServiceDiscovered || !informationTextsService)
        return;
    for (const QBluetoothUuid& uuid : {ModelNumberUuid, FirmwareRevisionUuid}) {
        const BleCharacteristic text = informationTextsService->characteristic(uuid);
        // A device may lack either text; the missing one is skipped and the other still read.
        if (text.isValid())
            informationTextsService->readCharacteristic(text);
    }
}

// True means only that a read was requested; the level itself arrives in onBatteryRead(). The
// answer is false until onBatteryStateChanged() has found the characteristic.
bool AbstractBleDevice::startReadBattery()
{
    if (!batteryService || !batteryLevelCharacteristic.isValid())
        return false;
    batteryService->readCharacteristic(batteryLevelCharacteristic);
    return true;
}

void AbstractBleDevice::stopTimer()
{
    if (!watchTimer)
        return;
    // Takes effect when the event loop next turns, so ticks can still come in until then;
    // onWatchTick() sorts out those delivered after the stop.
    QMetaObject::invokeMethod(watchTimer, &QTimer::stop, Qt::QueuedConnection);
}

void AbstractBleDevice::onConnected()
{
    // The link alone does not mark the device as connected here; it only leads on to service
    // discovery.
    if (controller)
        controller->discoverServices();
    GlobalConsole::writeItem(QStringLiteral("<span style=\"color: #3C0\">CONNECTED</span>"),
                             DeviceType);
}

void AbstractBleDevice::onDisconnected()
{
    GlobalConsole::writeItem(QStringLiteral("<span style=\"color: #C09\">DISCONNECTED</span>"),
                             DeviceType);
    qDebug() << deviceInfo.name() << "Error" << "LowEnergy controller disconnected";
    setConnected(false);
}

void AbstractBleDevice::onDiscoveryFinished()
{
    if (!controller)
        return;
    if (readStandardModelService()) {
        // Requested by its UUID without a look at the list of services, so the result may be null.
        if (BleService* service = controller->createServiceObject(DeviceInformationUuid, this)) {
            deviceInformationService = service;
            service->discoverDetails();
            modelNumberCharacteristic = service->characteristic(ModelNumberUuid);
            if (modelNumberCharacteristic.isValid())
                service->readCharacteristic(modelNumberCharacteristic);
        }
    }
    for (const QBluetoothUuid& uuid : controller->services()) {
        if (uuid == BatteryServiceUuid) {
            BleService* service = controller->createServiceObject(uuid, this);
            if (!service)
                continue;
            batteryService = service;
            // Both signals are connected before discoverDetails() is called, so the state change
            // that triggers the first battery read cannot be missed.
            connections << connect(service, &BleService::characteristicRead, this,
                                   &AbstractBleDevice::onBatteryRead, Qt::QueuedConnection);
            connections << connect(service, &BleService::stateChanged, this,
                                   &AbstractBleDevice::onBatteryStateChanged,
                                   Qt::QueuedConnection);
            service->discoverDetails();
        } else {
            // Only the battery service is held back: the device information service passes through
            // here too if the controller lists it.
            parseDiscoveredService(uuid);
        }
    }
    GlobalConsole::writeItem(QStringLiteral("DEVICE DISCOVERY FINISHED"), DeviceType);
}

void AbstractBleDevice::onError(QLowEnergyController::Error error)
{
    // The key is null for a value outside the enum; fromLatin1 turns that into empty text.
    const char* key = QMetaEnum::fromType<QLowEnergyController::Error>().valueToKey(error);
    GlobalConsole::writeItem(QStringLiteral("<span style=\"color: red\">DEVICE ERROR: ")
                                 + QString::fromLatin1(key) + QStringLiteral("</span>"),
                             DeviceType);
    qDebug() << deviceInfo.name() << "Cannot connect to remote device." << error;
    setConnected(false);
}

void AbstractBleDevice::onBatteryStateChanged(QLowEnergyService::ServiceState state)
{
    if (state != QLowEnergyService::RemoteServiceDiscovered || !batteryService)
        return;
    batteryLevelCharacteristic = batteryService->characteristic(BatteryLevelUuid);
    // The first level is asked for as soon as the characteristic is known; later reads come from
    // the watch ticks.
    startReadBattery();
}

void AbstractBleDevice::onBatteryRead(BleCharacteristic characteristic, QByteArray value)
{
    if (characteristic.uuid != BatteryLevelUuid || value.isEmpty())
        return;
    // The level is one unsigned byte: 0x64 gives 100. The cast keeps a byte above 0x7F from
    // turning negative where char is signed.
    setBatteryLevel(quint8(value.at(0)));
}

void AbstractBleDevice::onWatchTick()
{
    // Ticks are queued: one may still arrive after the watch ended.
    if (!watchTimer || !watchTimer->isActive())
        return;
    // A gap of exactly dataGapMs still counts as live. Only live ticks advance the battery count.
    if (DataCounter::now() - counter->lastDataTimestamp() <= BleWaits::Current().dataGapMs) {
        innerWatchConnection();
        if (++watchTicks >= batteryReadPeriod) {
            watchTicks = 0;
            startReadBattery();
        }
        return;
    }
    qDebug() << "BLE DEVICE DISCONNECTED";
    // The silence is told once: a loaded event loop may hold more ticks before the stop runs.
    watchTimer->stop();
    // stop() can turn events and may see the device destroyed, so it runs outside this slot. With
    // the device as context, the call is dropped if the device goes first.
    QMetaObject::invokeMethod(this, [this] { stop(); }, Qt::QueuedConnection);
}
