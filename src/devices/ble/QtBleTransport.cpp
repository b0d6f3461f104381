/*
 * Implements the transport interfaces on top of Qt Bluetooth. Each wrapper owns one Qt object,
 * forwards calls to it and repeats its signals as its own. Characteristics and descriptors leave
 * as plain copies that carry UUIDs instead of Qt handles; reads and writes use those UUIDs to find
 * the Qt object again. A service's details must therefore be discovered before its characteristics
 * can be used.
 */
#include "devices/ble/QtBleTransport.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyDescriptor>
#include <QLowEnergyService>

#include "devices/ble/BleController.h"
#include "devices/ble/BleScanner.h"
#include "devices/ble/BleService.h"

namespace {

// An invalid Qt characteristic becomes a default one, whose null UUID makes isValid() false. Each
// descriptor also stores the UUID of its characteristic, which writeDescriptor needs to find it
// again.
BleCharacteristic fromQt(const QLowEnergyCharacteristic& c)
{
    BleCharacteristic result;
    if (!c.isValid())
        return result;
    result.uuid = c.uuid();
    result.name = c.name();
    result.properties = c.properties();
    for (const QLowEnergyDescriptor& d : c.descriptors())
        result.descriptors.append({d.uuid(), c.uuid(), d.name()});
    return result;
}

class QtBleService : public BleService
{
public:
    QtBleService(QLowEnergyService* wrapped, QObject* parent)
        : BleService(parent), service(wrapped)
    {
        // Qt leaves the service object to the caller of createServiceObject; as a child it is
        // deleted with this wrapper.
        service->setParent(this);
        connect(service, &QLowEnergyService::stateChanged, this, &BleService::stateChanged);
        // Unlike the state and error signals, those with a characteristic or descriptor cannot be
        // chained directly, because their Qt arguments must first be converted.
        connect(service, &QLowEnergyService::characteristicChanged, this,
                [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                    emit characteristicChanged(fromQt(c), value);
                });
        connect(service, &QLowEnergyService::characteristicRead, this,
                [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                    emit characteristicRead(fromQt(c), value);
                });
        connect(service, &QLowEnergyService::characteristicWritten, this,
                [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                    emit characteristicWritten(fromQt(c), value);
                });
        connect(service, &QLowEnergyService::descriptorWritten, this,
                [this](const QLowEnergyDescriptor& d, const QByteArray& value) {
                    // A Qt descriptor does not publicly name its characteristic, so describe()
                    // searches for it.
                    emit descriptorWritten(describe(d), value);
                });
        connect(service, &QLowEnergyService::errorOccurred, this, &BleService::errorOccurred);
    }

    QBluetoothUuid serviceUuid() const override { return service->serviceUuid(); }
    QLowEnergyService::ServiceState state() const override { return service->state(); }
    void discoverDetails() override
    {
        // Full discovery also reads the values of the characteristics and descriptors, not just
        // their layout.
        service->discoverDetails(QLowEnergyService::FullDiscovery);
    }
    BleCharacteristic characteristic(const QBluetoothUuid& uuid) const override
    {
        // For an unknown UUID Qt returns an invalid characteristic, which fromQt passes on as an
        // invalid one.
        return fromQt(service->characteristic(uuid));
    }
    QList<BleCharacteristic> characteristics() const override
    {
        QList<BleCharacteristic> result;
        for (const QLowEnergyCharacteristic& c : service->characteristics())
            result.append(fromQt(c));
        return result;
    }
    void readCharacteristic(const BleCharacteristic& c) override
    {
        // Only the UUID of the argument matters; its other fields are ignored. If the service is
        // not discovered yet or has no such characteristic, Qt sends no request and reports an
        // OperationError, which reaches the caller through errorOccurred.
        service->readCharacteristic(service->characteristic(c.uuid));
    }
    void writeCharacteristic(const BleCharacteristic& c, const QByteArray& value,
                             QLowEnergyService::WriteMode mode) override
    {
        service->writeCharacteristic(service->characteristic(c.uuid), value, mode);
    }
    void writeDescriptor(const BleDescriptor& d, const QByteArray& value) override
    {
        // Both UUIDs are needed: the Client Characteristic Configuration descriptor has the same
        // UUID, 0x2902, under every characteristic that has one, so its own UUID does not say
        // whose notifications are switched.
        service->writeDescriptor(service->characteristic(d.characteristic).descriptor(d.uuid),
                                 value);
    }

private:
    // The descriptor with the UUID of the characteristic that holds it.
    BleDescriptor describe(const QLowEnergyDescriptor& d) const
    {
        for (const QLowEnergyCharacteristic& c : service->characteristics()) {
            // Qt compares descriptors by identity and not by UUID, so two 0x2902 descriptors of
            // different characteristics are told apart.
            if (c.descriptors().contains(d))
                return {d.uuid(), c.uuid(), d.name()};
        }
        // With no holder found, the null characteristic UUID makes the result invalid, although
        // its own UUID and name are kept.
        return {d.uuid(), QBluetoothUuid(), d.name()};
    }

    QLowEnergyService* service;
};

class QtBleController : public BleController
{
public:
    // The Qt controller is a child of this object, so deleting the wrapper also ends the Qt side
    // of the link.
    QtBleController(const QBluetoothDeviceInfo& info, QObject* parent)
        : BleController(parent), controller(QLowEnergyController::createCentral(info, this))
    {
        connect(controller, &QLowEnergyController::connected, this, &BleController::connected);
        connect(controller, &QLowEnergyController::disconnected, this,
                &BleController::disconnected);
        connect(controller, &QLowEnergyController::discoveryFinished, this,
                &BleController::discoveryFinished);
        connect(controller, &QLowEnergyController::errorOccurred, this,
                &BleController::errorOccurred);
    }

    void connectToDevice() override { controller->connectToDevice(); }
    void disconnectFromDevice() override { controller->disconnectFromDevice(); }
    void discoverServices() override { controller->discoverServices(); }
    QList<QBluetoothUuid> services() const override { return controller->services(); }
    BleService* createServiceObject(const QBluetoothUuid& uuid, QObject* parent) override
    {
        QLowEnergyService* service = controller->createServiceObject(uuid);
        // Null is passed on when Qt does not know the service, so callers have to check. With a
        // null parent the caller owns the wrapper.
        return service ? new QtBleService(service, parent) : nullptr;
    }

private:
    QLowEnergyController* controller;
};

class QtBleScanner : public BleScanner
{
public:
    explicit QtBleScanner(QObject* parent)
        : BleScanner(parent), agent(new QBluetoothDeviceDiscoveryAgent(this))
    {
        connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                &BleScanner::deviceDiscovered);
        connect(agent, &QBluetoothDeviceDiscoveryAgent::finished, this, &BleScanner::finished);
        // A scan ended by stop() reports canceled, one that runs its course reports finished; a
        // listener that wants to know about either end needs both.
        connect(agent, &QBluetoothDeviceDiscoveryAgent::canceled, this, &BleScanner::canceled);
    }

    void start() override
    {
        // Where the platform supports classic discovery too, classic devices are reported as well,
        // and the receiver of the signal has to filter them.
        agent->start(QBluetoothDeviceDiscoveryAgent::supportedDiscoveryMethods());
    }
    void stop() override { agent->stop(); }
    bool isActive() const override { return agent->isActive(); }
    void setLowEnergyDiscoveryTimeout(int milliseconds) override
    {
        // Limits only the Low Energy part of a search, and a new value takes effect with the next
        // start.
        agent->setLowEnergyDiscoveryTimeout(milliseconds);
    }

private:
    QBluetoothDeviceDiscoveryAgent* agent;
};

} // namespace

BleController* QtBleTransport::createCentral(const QBluetoothDeviceInfo& info, QObject* parent)
{
    return new QtBleController(info, parent);
}

BleScanner* QtBleTransport::createScanner(QObject* parent)
{
    return new QtBleScanner(parent);
}

QList<QBluetoothHostInfo> QtBleTransport::localAdapters()
{
    return QBluetoothLocalDevice::allDevices();
}

bool QtBleTransport::defaultAdapterValid()
{
    // A local device made without an address stands for the default adapter; it is invalid when
    // there is none.
    return QBluetoothLocalDevice().isValid();
}

bool QtBleTransport::powerOnDefaultAdapter()
{
    QBluetoothLocalDevice adapter;
    adapter.powerOn();
    // The result comes from the mode read after the request, not from the request itself.
    // Connectable and discoverable modes both count as powered.
    return adapter.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}
