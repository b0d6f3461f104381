/*
 * Keeps the devices a receiver holds and the sorted list of names it connects by itself, and
 * announces changes to both. A device enters through addDevice, which forwards its state changes
 * as the receiver's own signal, and leaves through removeDevice, which stops it, passes it to
 * releaseDevice and then drops it. A device destroyed elsewhere is struck from the list without
 * any signal. Lookups cut the variant suffix off the wanted name or list entry with BaseName
 * before comparing.
 */
#include "devices/AbstractReceiver.h"

#include <QPointer>
#include <QUuid>

namespace {

void registerTypes()
{
    // The initialiser of a static local runs once per process, so later receivers skip the
    // registration.
    static const bool registered = [] {
        qRegisterMetaType<AbstractDeviceInfo>();
        // The alias is the record's older name; it must not take over another type's name.
        if (!QMetaType::fromName("DeviceInfo").isValid())
            qRegisterMetaType<AbstractDeviceInfo>("DeviceInfo");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

AbstractReceiver::AbstractReceiver(QObject* parent)
    : QObject(parent), connections(QString()), m_id(QUuid::createUuid().toString())
{
    registerTypes();
}

AbstractReceiver::~AbstractReceiver()
{
    connections.clear();
}

QString AbstractReceiver::BaseName(const QString& name)
{
    const qsizetype bracket = name.indexOf(QLatin1Char('['));
    return bracket < 0 ? name : name.left(bracket);
}

void AbstractReceiver::clearDevices()
{
    // removeDevice edits m_devices, so the loop walks a copy. A device that vanished during an
    // earlier removal fails the contains check there before it is touched. Passing false leaves
    // one devicesChanged for the whole clearing.
    const QList<AbstractDevice*> copy = m_devices;
    for (AbstractDevice* device : copy)
        removeDevice(device, false);
    // Also drops a device whose removal is already running, which removeDevice skipped above.
    m_devices.clear();
    emit devicesCleared();
    emit devicesChanged();
}

void AbstractReceiver::reconnect()
{
    if (!autoConnectNames.isEmpty())
        setAutoConnectableDevices(autoConnectNames, true);
}

void AbstractReceiver::setAutoConnectableDevices(QStringList names, bool connectNow)
{
    names.sort(Qt::CaseSensitive);
    autoConnectNames = names;
    emit autoConnectableDevicesChanged(names);
    if (connectNow)
        connectAutoConnectable();
}

void AbstractReceiver::setAutoConnectable(bool on)
{
    if (on == autoConnectable)
        return;
    autoConnectable = on;
    emit autoConnectableChanged(on);
}

QString AbstractReceiver::id()
{
    return m_id;
}

QIcon AbstractReceiver::icon()
{
    return QIcon();
}

QDialog* AbstractReceiver::settingsDialog()
{
    return nullptr;
}

void AbstractReceiver::fillMenu(QMenu* menu)
{
}

void AbstractReceiver::setEnabled(bool on)
{
}

void AbstractReceiver::releaseDevice(AbstractDevice* device)
{
}

void AbstractReceiver::addDevice(AbstractDevice* device, bool emitChanged)
{
    // Adding a device twice would stop and announce it twice on removal.
    if (!device || m_devices.contains(device))
        return;
    // Set before deviceAdded goes out, so that a listener already finds the receiver's id on the
    // device.
    device->setReceiverId(id());
    m_devices.append(device);
    connections.append(connect(device, &AbstractDevice::connectionStateChanged, this,
                               [this, device]() {
                                   emit deviceConnectionChanged(device->name(),
                                                                device->connectionState());
                               },
                               Qt::DirectConnection),
                       device, this);
    // A device destroyed elsewhere must not stay behind as a dangling entry.
    connect(device, &QObject::destroyed, this, &AbstractReceiver::forgetDestroyedDevice,
            Qt::UniqueConnection);
    emit deviceAdded(device->name());
    if (emitChanged)
        emit devicesChanged();
}

void AbstractReceiver::removeDevice(AbstractDevice* device, bool emitChanged)
{
    if (!device || !m_devices.contains(device) || removing.contains(device))
        return;
    // Stopping and releasing may keep events turning: the device may be destroyed
    // meanwhile, and a removal of it asked for again is this one.
    removing.append(device);
    // The name is read now because the device may be gone after stop(); the guard then turns null
    // and releaseDevice is skipped.
    const QPointer<AbstractDevice> guard(device);
    const QString name = device->name();
    device->stop();
    if (guard)
        releaseDevice(device);
    removing.removeAll(device);
    // Listeners still find the device in devices() during deviceRemoved; devicesChanged follows
    // once it has left the list.
    emit deviceRemoved(name);
    m_devices.removeAll(device);
    connections.removeObjectConnections(device);
    if (emitChanged)
        emit devicesChanged();
}

AbstractDevice* AbstractReceiver::findDevice(QString name)
{
    const QString base = BaseName(name);
    // An empty base, as from "[x]", would be a prefix of every name and match the first device.
    if (base.isEmpty())
        return nullptr;
    for (AbstractDevice* device : std::as_const(m_devices)) {
        // A prefix is enough, and the device added first wins.
        if (device->name().startsWith(base) || device->privateName().startsWith(base))
            return device;
    }
    return nullptr;
}

int AbstractReceiver::indexOfAutoConnectable(QString name, QString privateName)
{
    return IndexOfDeviceEntry(autoConnectNames, name, privateName);
}

int AbstractReceiver::IndexOfDeviceEntry(QStringList entries, QString name, QString privateName)
{
    for (int i = 0; i < entries.size(); ++i) {
        // Unlike the prefix match in findDevice, the base must equal the whole name, letter case
        // aside: entry "Abc[2]" matches "abc". An empty private name is left out, or it would
        // match an entry with an empty base.
        const QString base = BaseName(entries[i]);
        if (base.compare(name, Qt::CaseInsensitive) == 0
            || (!privateName.isEmpty() && base.compare(privateName, Qt::CaseInsensitive) == 0))
            return i;
    }
    return -1;
}

void AbstractReceiver::forgetDestroyedDevice(QObject* object)
{
    // By the time destroyed is emitted the AbstractDevice part no longer exists, so only addresses
    // are compared and no device method may be called here.
    m_devices.removeIf([object](AbstractDevice* device) {
        return static_cast<QObject*>(device) == object;
    });
}
