/*
 * Plays both ends of a Bluetooth Low Energy link in one process, without a radio. A
 * FakeBleTransport installs itself as the current transport and hands out scanners and controllers
 * that find the peripherals added to it. Service state lives in the controller, while
 * characteristics, values and the log of writes live in the peripheral, so the service objects are
 * thin handles over both. Client requests reach the peripheral directly, but most answers are
 * queued for a later turn of the event loop, where the link is often checked again. A client
 * therefore has to connect, discover services, create a service object and discover its details
 * before it can read or write.
 */
#include "support/ble/FakeBle.h"

#include <QTimer>

#include "devices/ble/BleController.h"
#include "devices/ble/BleScanner.h"
#include "devices/ble/BleService.h"

namespace {

const QBluetoothUuid NotificationConfig(
    QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);

// Runs the call on the next turn of the event loop, unless the context is gone by then.
template<typename Call>
void later(QObject* context, Call call)
{
    // Calls queued for the same context run in the order they were posted, so a read's answer
    // comes before a disconnection requested after it.
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

} // namespace

// Declared early because the controller holds pointers to service objects; the members that need
// the complete class are defined after it.
class FakeBleService;

// The client's end of a link to one peripheral. It holds what all service objects of a service
// must agree on, and passes signals to them through broadcast().
class FakeBleController : public BleController
{
public:
    FakeBleController(FakeBlePeripheral* peripheral, QObject* parent)
        : BleController(parent), peripheral(peripheral)
    {
    }
    // Leaves the peripheral's list of links without emitting disconnected.
    ~FakeBleController() override { unlink(); }

    // The outcome is decided when the queued call runs, so a connectError set right after this
    // call still counts. A null peripheral, one not found or destroyed since, is reported as an
    // unknown device.
    void connectToDevice() override
    {
        later(this, [this] {
            if (!peripheral) {
                emit errorOccurred(QLowEnergyController::UnknownRemoteDeviceError);
                return;
            }
            if (peripheral->connectError != QLowEnergyController::NoError) {
                emit errorOccurred(peripheral->connectError);
                return;
            }
            // The link is recorded on both sides before the signal, so a slot on connected()
            // already finds the peripheral connected.
            linked = true;
            peripheral->links.append(this);
            emit connected();
        });
    }

    void disconnectFromDevice() override
    {
        if (!linked)
            return;
        linkDown();
    }

    // If the link has gone by the time the call runs, no signal follows at all. The list is
    // rebuilt on each discovery, so services added to the peripheral since the last one appear and
    // none is listed twice.
    void discoverServices() override
    {
        later(this, [this] {
            if (!linked || !peripheral)
                return;
            discovered.clear();
            for (const FakeBlePeripheral::Service& service : std::as_const(peripheral->services))
                discovered.append(service.uuid);
            emit discoveryFinished();
        });
    }

    QList<QBluetoothUuid> services() const override { return discovered; }

    BleService* createServiceObject(const QBluetoothUuid& uuid, QObject* parent) override;

    // Every object of the service hears what the service does.
    template<typename Call>
    void broadcast(const QBluetoothUuid& service, Call call);

    void linkDown();
    // Only takes the link off both sides; service states and signals are left to linkDown(). The
    // peripheral may already be destroyed, hence the check.
    void unlink()
    {
        linked = false;
        if (peripheral)
            peripheral->links.removeAll(this);
    }

    QPointer<FakeBlePeripheral> peripheral;
    // Also cleared by the peripheral's destructor. Queued calls test it to drop work that belongs
    // to a link that has ended.
    bool linked = false;
    QList<QBluetoothUuid> discovered;
    // A service without an entry counts as RemoteService, that is, known but without details.
    // Entries that linkDown() marks invalid stay so, and discoverDetails() refuses them.
    QHash<QBluetoothUuid, QLowEnergyService::ServiceState> states;
    // Weak pointers, because the service objects belong to the parent given at creation and may go
    // first.
    QList<QPointer<FakeBleService>> objects;
};

// Keeps no state beyond its UUID and its controller, so several objects of one service always
// report the same state and characteristics.
class FakeBleService : public BleService
{
public:
    FakeBleService(FakeBleController* controller, const QBluetoothUuid& uuid, QObject* parent)
        : BleService(parent), controller(controller), uuid(uuid)
    {
    }

    QBluetoothUuid serviceUuid() const override { return uuid; }

    QLowEnergyService::ServiceState state() const override
    {
        if (!controller)
            return QLowEnergyService::InvalidService;
        return controller->states.value(uuid, QLowEnergyService::RemoteService);
    }

    // Goes to Discovering at once and to Discovered on a later turn. A second call in between is
    // ignored, since the state is no longer RemoteService.
    void discoverDetails() override
    {
        if (!controller || !controller->linked || state() != QLowEnergyService::RemoteService)
            return;
        FakeBleController* link = controller;
        setState(QLowEnergyService::RemoteServiceDiscovering);
        // Captures the controller and the UUID instead of this object, so the other objects of the
        // service still hear the result if this one is deleted meanwhile.
        later(link, [link, service = uuid] {
            if (!link->linked)
                return;
            // Stored before the signal, so a slot can already ask for characteristics.
            link->states[service] = QLowEnergyService::RemoteServiceDiscovered;
            link->broadcast(service, [](FakeBleService* s) {
                emit s->stateChanged(QLowEnergyService::RemoteServiceDiscovered);
            });
        });
    }

    // Invalid until the details are discovered. The handle is built anew from the peripheral on
    // each call and carries no value.
    BleCharacteristic characteristic(const QBluetoothUuid& characteristicUuid) const override
    {
        if (state() != QLowEnergyService::RemoteServiceDiscovered || !controller->peripheral)
            return {};
        const FakeBlePeripheral::Service* service = controller->peripheral->service(uuid);
        if (!service)
            return {};
        for (const FakeBlePeripheral::Characteristic& c : service->characteristics) {
            if (c.uuid == characteristicUuid)
                return handle(c);
        }
        return {};
    }

    QList<BleCharacteristic> characteristics() const override
    {
        QList<BleCharacteristic> result;
        if (state() != QLowEnergyService::RemoteServiceDiscovered || !controller->peripheral)
            return result;
        if (const FakeBlePeripheral::Service* service = controller->peripheral->service(uuid)) {
            for (const FakeBlePeripheral::Characteristic& c : service->characteristics)
                result.append(handle(c));
        }
        return result;
    }

    // The request is counted at once but the value is fetched when the queued call runs, so a
    // setValue() made in between is what the client reads. An unusable request is neither counted
    // nor answered.
    void readCharacteristic(const BleCharacteristic& c) override
    {
        if (!usable(c))
            return;
        ++controller->peripheral->reads[c.uuid];
        FakeBleController* link = controller;
        later(link, [link, service = uuid, c] {
            if (!link->linked || !link->peripheral)
                return;
            const FakeBlePeripheral::Characteristic* stored = link->peripheral->find(c.uuid);
            const QByteArray value = stored ? stored->value : QByteArray();
            link->broadcast(service, [&](FakeBleService* s) {
                emit s->characteristicRead(c, value);
            });
        });
    }

    // The peripheral gets the write before this returns; only the confirmation is queued, and only
    // for writes with response. The stored value does not change, so a later read returns the old
    // one unless the test's handler updates it.
    void writeCharacteristic(const BleCharacteristic& c, const QByteArray& value,
                             QLowEnergyService::WriteMode mode) override
    {
        if (!usable(c))
            return;
        const bool withResponse = mode == QLowEnergyService::WriteWithResponse;
        controller->peripheral->receive({uuid, c.uuid, QBluetoothUuid(), value, withResponse});
        // Checked again because the handler run by receive() may have destroyed the controller or
        // the peripheral. Clearing confirmWrites withholds the confirmation.
        if (!withResponse || !controller || !controller->peripheral
            || !controller->peripheral->confirmWrites)
            return;
        FakeBleController* link = controller;
        later(link, [link, service = uuid, c, value] {
            link->broadcast(service, [&](FakeBleService* s) {
                emit s->characteristicWritten(c, value);
            });
        });
    }

    // Refused for a characteristic without the descriptor, which handle() gives only to those that
    // notify or indicate. Unlike characteristic writes, the confirmation does not depend on
    // confirmWrites.
    void writeDescriptor(const BleDescriptor& d, const QByteArray& value) override
    {
        BleCharacteristic owner = characteristic(d.characteristic);
        if (!usable(owner) || !owner.descriptor(d.uuid).isValid())
            return;
        FakeBlePeripheral* peripheral = controller->peripheral;
        if (d.uuid == NotificationConfig) {
            // Only the bytes 01 00 turn notifications on; 00 00 turns them off, and so does 02 00,
            // the value for indications. This is set before receive(), so a write handler can
            // answer with notify() right away.
            if (FakeBlePeripheral::Characteristic* stored = peripheral->find(d.characteristic))
                stored->notifying = value == QByteArray::fromHex("0100");
        }
        peripheral->receive({uuid, d.characteristic, d.uuid, value, true});
        if (!controller)
            return;
        FakeBleController* link = controller;
        later(link, [link, service = uuid, d, value] {
            link->broadcast(service, [&](FakeBleService* s) { emit s->descriptorWritten(d, value); });
        });
    }

private:
    // The name is looked up by the 16-bit form of the UUID; for a UUID without one, toUInt16()
    // gives 0.
    static BleCharacteristic handle(const FakeBlePeripheral::Characteristic& c)
    {
        BleCharacteristic result;
        result.uuid = c.uuid;
        result.name = QBluetoothUuid::characteristicToString(
            QBluetoothUuid::CharacteristicType(c.uuid.toUInt16()));
        result.properties = c.properties;
        if (c.properties & (QLowEnergyCharacteristic::Notify | QLowEnergyCharacteristic::Indicate))
            result.descriptors.append({NotificationConfig, c.uuid, QString()});
        return result;
    }

    // The common gate of reads and writes: a live link, discovered details and a characteristic
    // the peripheral has. Callers return silently when it fails, without an error signal.
    bool usable(const BleCharacteristic& c) const
    {
        return controller && controller->linked && controller->peripheral && c.isValid()
            && state() == QLowEnergyService::RemoteServiceDiscovered
            && controller->peripheral->find(c.uuid);
    }

    // Requires a live controller, which the caller has checked. The state is stored first, so
    // slots that ask for it see the new one.
    void setState(QLowEnergyService::ServiceState newState)
    {
        controller->states[uuid] = newState;
        controller->broadcast(uuid, [newState](FakeBleService* s) { emit s->stateChanged(newState); });
    }

    // Weak, since a service object may outlive the controller; state() then reports
    // InvalidService.
    QPointer<FakeBleController> controller;
    QBluetoothUuid uuid;
};

// Null for a service that discovery has not listed. Asking twice gives two objects, both of which
// receive the service's signals.
BleService* FakeBleController::createServiceObject(const QBluetoothUuid& uuid, QObject* parent)
{
    if (!discovered.contains(uuid))
        return nullptr;
    auto* service = new FakeBleService(this, uuid, parent);
    objects.append(service);
    return service;
}

template<typename Call>
void FakeBleController::broadcast(const QBluetoothUuid& service, Call call)
{
    objects.removeAll(nullptr);
    // Slots may create or delete service objects while the signals go out, so the loop runs over a
    // copy, in which a deleted object's pointer turns null and is skipped.
    const QList<QPointer<FakeBleService>> targets = objects;
    for (const QPointer<FakeBleService>& object : targets) {
        if (object && object->serviceUuid() == service)
            call(object.data());
    }
}

// The services become invalid immediately and without stateChanged; only disconnected() waits for
// the next turn. Code that runs in between already sees the link down.
void FakeBleController::linkDown()
{
    unlink();
    for (auto it = states.begin(); it != states.end(); ++it)
        it.value() = QLowEnergyService::InvalidService;
    later(this, [this] { emit disconnected(); });
}

namespace {

// One scan reports the peripherals in a single turn and then stays active until its time runs out,
// which emits finished(), or until stop(), which emits canceled().
class FakeBleScanner : public BleScanner
{
public:
    FakeBleScanner(FakeBleTransport* transport, QObject* parent)
        : BleScanner(parent), transport(transport)
    {
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, this, [this] {
            active = false;
            emit finished();
        });
    }

    void start() override
    {
        active = true;
        timeout.start(timeoutMs);
        // The peripherals are listed when this runs, so those added just after start() are found
        // too. A stop() before then suppresses the reports.
        later(this, [this] {
            if (!active)
                return;
            for (FakeBlePeripheral* peripheral : this->transport->peripherals())
                emit deviceDiscovered(peripheral->info());
        });
    }
    // Stopping the timer keeps finished() from following canceled(). On an idle scanner nothing is
    // emitted.
    void stop() override
    {
        if (!active)
            return;
        active = false;
        timeout.stop();
        later(this, [this] { emit canceled(); });
    }
    bool isActive() const override { return active; }
    // Takes effect at the next start(); a scan already running keeps its time.
    void setLowEnergyDiscoveryTimeout(int milliseconds) override { timeoutMs = milliseconds; }

private:
    FakeBleTransport* transport;
    QTimer timeout;
    int timeoutMs = 40000;
    bool active = false;
};

} // namespace

// Addresses need to differ, because createCentral() finds the peripheral by address alone. A null
// one is replaced from a counter shared by the whole process, so the first two such peripherals
// get 0A0000000001 and 0A0000000002 in hexadecimal.
FakeBlePeripheral::FakeBlePeripheral(const QString& advertisedName,
                                     const QBluetoothAddress& address, QObject* parent)
    : QObject(parent), name(advertisedName), m_address(address)
{
    if (m_address.isNull()) {
        // A distinct address per peripheral of the run.
        static quint64 next = 0x0A0000000001ull;
        m_address = QBluetoothAddress(next++);
    }
}

// The controllers are marked unlinked so that their queued work is dropped, but disconnected() is
// not emitted; dropLink() does that.
FakeBlePeripheral::~FakeBlePeripheral()
{
    for (const QPointer<FakeBleController>& link : std::as_const(links)) {
        if (link)
            link->linked = false;
    }
}

QBluetoothDeviceInfo FakeBlePeripheral::info() const
{
    QBluetoothDeviceInfo info(m_address, name, 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    return info;
}

void FakeBlePeripheral::addService(const QBluetoothUuid& service)
{
    if (!this->service(service))
        services.append({service, {}});
}

// Creates the service if needed. Notifications start off, until the client writes the
// configuration descriptor.
void FakeBlePeripheral::addCharacteristic(const QBluetoothUuid& service,
                                          const QBluetoothUuid& characteristic,
                                          QLowEnergyCharacteristic::PropertyTypes properties,
                                          const QByteArray& value)
{
    addService(service);
    for (Service& s : services) {
        if (s.uuid == service)
            s.characteristics.append({characteristic, properties, value, false});
    }
}

// Replaces the stored value silently; an unknown characteristic is ignored.
void FakeBlePeripheral::setValue(const QBluetoothUuid& characteristic, const QByteArray& value)
{
    if (Characteristic* c = find(characteristic))
        c->value = value;
}

// Sends the value without storing it, so reads still return the old one. With force it goes out
// even if the client has not turned notifications on.
void FakeBlePeripheral::notify(const QBluetoothUuid& characteristic, const QByteArray& value,
                               bool force)
{
    const Characteristic* stored = find(characteristic);
    if (!stored || !(force || stored->notifying))
        return;
    // Counts only notifications that would have been sent: at 2, the next two are lost and the
    // third arrives.
    if (notificationsToDrop > 0) {
        --notificationsToDrop;
        return;
    }
    // The service is needed because broadcast() selects its targets by service UUID.
    QBluetoothUuid serviceUuid;
    for (const Service& s : std::as_const(services)) {
        for (const Characteristic& c : s.characteristics) {
            if (c.uuid == characteristic)
                serviceUuid = s.uuid;
        }
    }
    for (const QPointer<FakeBleController>& link : std::as_const(links)) {
        if (!link || !link->linked)
            continue;
        FakeBleController* controller = link;
        later(controller, [controller, serviceUuid, characteristic, value] {
            // The link may drop between sending and delivery; the notification is then lost.
            if (!controller->linked)
                return;
            controller->broadcast(serviceUuid, [&](FakeBleService* s) {
                // Invalid for a service whose details are not discovered yet, whose objects
                // therefore hear nothing.
                const BleCharacteristic c = s->characteristic(characteristic);
                if (c.isValid())
                    emit s->characteristicChanged(c, value);
            });
        });
    }
}

void FakeBlePeripheral::dropLink()
{
    // A copy, because linkDown() removes the controller from links during the loop.
    const QList<QPointer<FakeBleController>> open = links;
    for (const QPointer<FakeBleController>& link : open) {
        if (link)
            link->linkDown();
    }
}

// Only reports the error: the link stays up and no disconnection follows.
void FakeBlePeripheral::raiseError(QLowEnergyController::Error error)
{
    for (const QPointer<FakeBleController>& link : std::as_const(links)) {
        if (!link)
            continue;
        FakeBleController* controller = link;
        later(controller, [controller, error] { emit controller->errorOccurred(error); });
    }
}

bool FakeBlePeripheral::isConnected() const
{
    for (const QPointer<FakeBleController>& link : links) {
        if (link && link->linked)
            return true;
    }
    return false;
}

// Reflects the last write to the configuration descriptor. Dropping the link does not clear it.
bool FakeBlePeripheral::notificationsOn(const QBluetoothUuid& characteristic) const
{
    for (const Service& s : services) {
        for (const Characteristic& c : s.characteristics) {
            if (c.uuid == characteristic)
                return c.notifying;
        }
    }
    return false;
}

QList<QByteArray> FakeBlePeripheral::writesTo(const QBluetoothUuid& characteristic) const
{
    QList<QByteArray> values;
    for (const Write& write : m_writes) {
        if (write.descriptor.isNull() && write.characteristic == characteristic)
            values.append(write.value);
    }
    return values;
}

QList<QByteArray> FakeBlePeripheral::configWritesOf(const QBluetoothUuid& characteristic) const
{
    QList<QByteArray> values;
    for (const Write& write : m_writes) {
        if (write.descriptor == NotificationConfig && write.characteristic == characteristic)
            values.append(write.value);
    }
    return values;
}

// Searches across the services and returns the first match, so a characteristic UUID should occur
// once per peripheral. The pointer is into the list and is not to be kept while services or
// characteristics are added.
FakeBlePeripheral::Characteristic* FakeBlePeripheral::find(const QBluetoothUuid& characteristic)
{
    for (Service& s : services) {
        for (Characteristic& c : s.characteristics) {
            if (c.uuid == characteristic)
                return &c;
        }
    }
    return nullptr;
}

const FakeBlePeripheral::Service* FakeBlePeripheral::service(const QBluetoothUuid& uuid) const
{
    for (const Service& s : services) {
        if (s.uuid == uuid)
            return &s;
    }
    return nullptr;
}

// The write is logged before the handler runs, so the handler finds it in writesTo(). The handler
// and the slots of written() run inside the client's own write call.
void FakeBlePeripheral::receive(const Write& write)
{
    m_writes.append(write);
    if (writeHandler)
        writeHandler(write);
    emit written(write);
}

FakeBleTransport::FakeBleTransport()
{
    BleTransport::setCurrent(this);
}

FakeBleTransport::~FakeBleTransport()
{
    // Withdraws only itself, so a transport installed after this one stays current.
    if (BleTransport::Current() == this)
        BleTransport::setCurrent(nullptr);
}

// Held weakly: the caller keeps ownership, and a destroyed peripheral simply drops out of
// peripherals(). Scans report them in the order added.
void FakeBleTransport::addPeripheral(FakeBlePeripheral* peripheral)
{
    m_peripherals.append(peripheral);
}

QList<FakeBlePeripheral*> FakeBleTransport::peripherals() const
{
    QList<FakeBlePeripheral*> result;
    for (const QPointer<FakeBlePeripheral>& p : m_peripherals) {
        if (p)
            result.append(p);
    }
    return result;
}

// Never null: with no match the controller is still created, and its connection attempt fails as
// for an unknown device. If two peripherals share an address, the one added last is taken.
BleController* FakeBleTransport::createCentral(const QBluetoothDeviceInfo& info, QObject* parent)
{
    FakeBlePeripheral* match = nullptr;
    for (FakeBlePeripheral* p : peripherals()) {
        if (p->address() == info.address())
            match = p;
    }
    return new FakeBleController(match, parent);
}

// The scanner keeps a plain pointer to this transport, which must therefore exist whenever a
// started scan reports its peripherals.
BleScanner* FakeBleTransport::createScanner(QObject* parent)
{
    return new FakeBleScanner(this, parent);
}
