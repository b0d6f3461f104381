/*
 * Turns advertisements into device objects. startSearch drops the devices of the previous search,
 * checks and powers the default adapter, creates the scanner once and starts it. Reports then
 * arrive through the event loop at onDeviceDiscovered, which filters by name, skips peripherals it
 * already has and builds a device of the matching family. In connect mode it also opens and starts
 * the device, and checkAllConnected ends the scan once the devices found so far are connected. The
 * flag startingSearch marks the clearing phase, in which new search requests and late reports are
 * turned away.
 */
#include "devices/ble/BluetoothReceiver.h"

#include <QBluetoothHostInfo>
#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QThread>

#include "devices/belt/OrvaneDevice.h"
#include "devices/ble/BleScanner.h"
#include "devices/ble/BleTransport.h"
#include "devices/ble/BleWaits.h"
#include "devices/headset/ZumeloDevice.h"
#include "widgets/theme/StyleHelper.h"

namespace {

// The advertising-name prefixes of both families, made with the first scanner.
const QList<QString>& NamePrefixes()
{
    static const QList<QString> prefixes = ZumeloDevice::ValidNames() + OrvaneDevice::ValidNames();
    return prefixes;
}

// Addresses decide as soon as either side has one, so a null address never matches a real one.
// Some platforms, such as macOS, hide the address and give a device UUID instead; that is compared
// only when both addresses are null.
bool samePeripheral(const QBluetoothDeviceInfo& a, const QBluetoothDeviceInfo& b)
{
    if (!a.address().isNull() || !b.address().isNull())
        return a.address() == b.address();
    return a.deviceUuid() == b.deviceUuid();
}

} // namespace

QList<BluetoothReceiver*> BluetoothReceiver::Receivers()
{
    static QList<BluetoothReceiver*> receivers;
    // While no adapter is found, the next call asks again. Once filled, the list stays as it is,
    // so an adapter plugged in later gets no receiver.
    if (receivers.isEmpty()) {
        for (const QBluetoothHostInfo& adapter : BleTransport::Current()->localAdapters()) {
            // The receivers of the process end with the application object.
            auto* receiver = new BluetoothReceiver(QCoreApplication::instance());
            receiver->setAdapterName(adapter.name());
            receivers.append(receiver);
        }
    }
    return receivers;
}

BluetoothReceiver::BluetoothReceiver(QObject* parent) : AbstractReceiver(parent)
{
}

BluetoothReceiver::~BluetoothReceiver()
{
    connections.clear();
    delete scanner;
}

QString BluetoothReceiver::receiverType()
{
    return QString::fromLatin1(ReceiverType);
}

QString BluetoothReceiver::title()
{
    return QStringLiteral("Bluetooth");
}

QString BluetoothReceiver::description()
{
    return adapterName;
}

QIcon BluetoothReceiver::icon()
{
    return StyleHelper::ColoredIcon(QStringLiteral(":/resources/icons/bluetooth.svg"),
                                    QStringLiteral("#FFF"), QStringLiteral("#303030"));
}

void BluetoothReceiver::connectAutoConnectable()
{
    startSearch(true);
}

QString BluetoothReceiver::SerialOfName(const QString& name)
{
    const qsizetype open = name.indexOf(QLatin1Char('('));
    const qsizetype close = name.lastIndexOf(QLatin1Char(')'));
    // "Name (A1)" has its brackets at 5 and 8, so 8 - 5 - 1 = 2 characters pass and "A1" is
    // returned; "Name (7)" leaves one and comes back whole. A missing bracket gives -1, which
    // fails the test too.
    if (open > 0 && close - open - 1 >= 2)
        return name.mid(open + 1, close - open - 1);
    return name;
}

void BluetoothReceiver::startSearch(bool connect)
{
    connectMode = connect;
    // Removing the devices keeps events turning; a search asked for meanwhile is this one,
    // in the mode asked for last.
    if (startingSearch)
        return;
    startingSearch = true;
    foundDevices.clear();
    clearDevices();
    stopSearch();
    startingSearch = false;

    BleTransport* transport = BleTransport::Current();
    if (!transport->defaultAdapterValid()) {
        qDebug() << "No local BLE device";
        return;
    }
    if (!transport->powerOnDefaultAdapter())
        return;
    if (!scanner) {
        // Created without a parent because Qt does not move an object that has one to another
        // thread; the destructor deletes it instead.
        scanner = transport->createScanner(nullptr);
        scanner->moveToThread(QCoreApplication::instance()->thread());
        // Queued, so the slot runs from the event loop and not inside the scanner's own start() or
        // stop().
        connections << QObject::connect(scanner, &BleScanner::finished, this,
                                        &BluetoothReceiver::onSearchEnded, Qt::QueuedConnection);
        connections << QObject::connect(scanner, &BleScanner::canceled, this,
                                        &BluetoothReceiver::onSearchEnded, Qt::QueuedConnection);
        connections << QObject::connect(scanner, &BleScanner::deviceDiscovered, this,
                                        &BluetoothReceiver::onDeviceDiscovered,
                                        Qt::QueuedConnection);
        NamePrefixes();
        scanner->setLowEnergyDiscoveryTimeout(BleWaits::Current().scanTimeoutMs);
    }
    // Set before the signal, so a slot that asks isSearching() already gets true. The early
    // returns above announce no search.
    searching = true;
    emit searchStarted();
    scanner->start();
}

void BluetoothReceiver::stopSearch()
{
    if (scanner)
        scanner->stop();
}

void BluetoothReceiver::onSearchEnded()
{
    // The end of a scan that a newer one replaced: the newer one is still running.
    if (scanner && scanner->isActive())
        return;
    searching = false;
    emit searchFinished();
}

bool BluetoothReceiver::hasKnownPrefix(const QString& name) const
{
    for (const QString& prefix : NamePrefixes()) {
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void BluetoothReceiver::onDeviceDiscovered(const QBluetoothDeviceInfo& info)
{
    // What the old scan still reports while a new search clears its devices.
    if (startingSearch)
        return;
    const QString name = info.name();
    if (name.isEmpty() || !hasKnownPrefix(name))
        return;
    // One device object per peripheral and search: two would open two links to it.
    for (AbstractDevice* known : std::as_const(m_devices)) {
        // The cast gives null for a device that is not Bluetooth LE; such a device cannot be a
        // duplicate.
        const auto* ble = qobject_cast<AbstractBleDevice*>(known);
        if (ble && samePeripheral(ble->bluetoothDeviceInfo(), info))
            return;
    }
    const int index = indexOfAutoConnectable(name, OrvaneDevice::subName(name));
    QString variant;
    // A negative index means the name is not on the auto-connect list. In connect mode such a
    // peripheral is dropped before an object is made for it.
    if (connectMode) {
        if (index < 0)
            return;
        const QString entry = autoConnectNames.at(index);
        const qsizetype bracket = entry.indexOf(QLatin1Char('['));
        // An entry "Name[x]" has its bracket at 4, so the text from 5 on, "x]", becomes the
        // variant "x". Without a bracket the variant stays empty.
        if (bracket >= 0)
            variant = entry.mid(bracket + 1).remove(QLatin1Char(']'));
    }
    AbstractBleDevice* device = nullptr;
    // The prefix test has left only the two families, so a name that is not Orvane's is taken as
    // Zumelo's. Only the Orvane device receives the variant.
    if (OrvaneDevice::isOrvaneName(name))
        device = new OrvaneDevice(info, this, variant);
    else
        device = new ZumeloDevice(info, this);

    AbstractDeviceInfo record;
    record.name = device->name();
    record.type = device->deviceType();
    record.channelCount = device->channelCount();
    record.samplingRate = int(device->samplingRate());
    record.variants = device->variants();
    record.reserved = 0;
    record.serial = SerialOfName(device->name());

    addDevice(device, true);
    foundDevices.append(record);
    emit deviceFound(record);
    emit devicesChanged();
    if (!connectMode)
        return;
    device->open();
    device->start(int(device->samplingRate()));
    // The device is the context object, so the connection disappears together with it.
    QObject::connect(device, &AbstractDevice::connected, device, [this] { checkAllConnected(); });
}

void BluetoothReceiver::checkAllConnected()
{
    // One device in another state keeps the scan running. Entries of the auto-connect list that
    // have not been found yet are not considered.
    for (AbstractDevice* device : std::as_const(m_devices)) {
        if (device->connectionState() != AbstractDevice::CONNECTED)
            return;
    }
    stopSearch();
}

void BluetoothReceiver::releaseDevice(AbstractDevice* device)
{
    // The events turned during the wait may delete the device; the guard then becomes null, which
    // ends the wait and skips the deletion below. If the device is still connected after
    // releaseMs, it is deleted all the same.
    const QPointer<AbstractDevice> guard(device);
    BleWaits::PumpEvents(BleWaits::Current().releaseMs, 100, [&guard] {
        return !guard || guard->connectionState() == AbstractDevice::NOT_CONNECTED;
    });
    // A stopped Bluetooth LE device cannot be reopened: the next search makes a new one.
    if (guard)
        guard->deleteLater();
}
