/*
 * Offers a replay of the EDF file named in the settings and a signal generator as the results of a
 * search. startSearch drops the earlier results, then asks offerReplay and offerGenerator in turn.
 * In a plain search each of them announces an info; in connect mode each creates, starts and adds
 * its device, provided the name is on the auto-connect list. The devices have no QObject parent,
 * so the receiver deletes them itself, in releaseDevice or in its destructor.
 */
#include "devices/virtual/GeneratorReceiver.h"

#include "core/text/TextHelper.h"
#include "devices/virtual/EDFVirtualDevice.h"
#include "devices/virtual/GeneratorVirtualDevice.h"
#include "devices/virtual/VirtualDevicesSettings.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QDebug>
#include <QDialog>
#include <QFileInfo>
#include <QVBoxLayout>

namespace {

const QString Virtual = QStringLiteral("Virtual");

}

GeneratorReceiver::GeneratorReceiver(QObject* parent, QString settingsPath)
    : AbstractReceiver(parent), settingsConnections(QString())
{
    m_settings = new VirtualDevicesSettings(std::move(settingsPath), this);
    m_settings->reload();
}

GeneratorReceiver::~GeneratorReceiver()
{
    // Dropped first, so that no settings change reaches a device that is being deleted.
    settingsConnections.clear();
    // Nothing the receiver created may keep ticking once the receiver is gone.
    const QList<AbstractDevice*> owned = m_devices;
    // Emptied before the deletions, so code reacting to a device's stop or end finds no
    // half-deleted list. The deletion is direct because the event loop may not turn again.
    m_devices.clear();
    for (AbstractDevice* device : owned) {
        device->stop();
        delete device;
    }
}

QString GeneratorReceiver::receiverType()
{
    return Virtual;
}

QString GeneratorReceiver::title()
{
    return tr("Virtual");
}

QString GeneratorReceiver::description()
{
    return tr("Virtual devices");
}

QIcon GeneratorReceiver::icon()
{
    return StyleHelper::ColoredIcon(QStringLiteral(":/resources/icons/virtualReceiver.svg"),
                                    QStringLiteral("#FFF"), QStringLiteral("#303030"));
}

QDialog* GeneratorReceiver::settingsDialog()
{
    // Made without a parent, so the caller owns it; the editor goes with it, while the settings
    // stay the receiver's.
    auto* dialog = new QDialog();
    auto* layout = new QVBoxLayout(dialog);
    auto* editor = new PropertyListControl(m_settings, QString(), PropertyListControl::ViewAll,
                                           dialog);
    editor->setManageCategoryVisibility(false);
    layout->addWidget(editor);
    return dialog;
}

void GeneratorReceiver::connectAutoConnectable()
{
    startSearch(true);
}

void GeneratorReceiver::releaseDevice(AbstractDevice* device)
{
    if (!device)
        return;
    // The device lives on until the event loop deletes it, and a settings change in between would
    // still call into it.
    settingsConnections.removeObjectConnections(device);
    // Removed devices are the receiver's to delete; the removal still names the device.
    device->deleteLater();
}

bool GeneratorReceiver::onAutoConnectList(const QString& name) const
{
    for (const QString& entry : autoConnectNames) {
        // Only the stored entry goes through BaseName; the name is compared as given, with case.
        if (BaseName(entry) == name)
            return true;
    }
    return false;
}

void GeneratorReceiver::startSearch(bool connectMode)
{
    // Both offers run within this call, so the results are out before it returns. In connect mode
    // foundDevices stays empty.
    foundDevices.clear();
    clearDevices();
    stopSearch();
    offerReplay(connectMode);
    offerGenerator(connectMode);
}

void GeneratorReceiver::offerReplay(bool connectMode)
{
    const QString path = m_settings->getEDFPath();
    if (path.isEmpty() || !QFileInfo(path).isFile()
        || !path.toLower().endsWith(QLatin1String(".edf")))
        return;
    // Cutting four characters relies on the suffix test above, which ignores case: "Night.EDF"
    // becomes "Night".
    QString name = QFileInfo(path).fileName();
    name.chop(4);

    // Opened in both modes, so a file that cannot be read is neither listed nor connected.
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, QLatin1String(ReaderKey));
    if (!reader->open()) {
        qDebug() << "EDF not open" << path << reader->edfHeader().filetype;
        return;
    }
    if (connectMode) {
        // The replay device takes its own lease.
        reader.release();
        if (!onAutoConnectList(name))
            return;
        auto* device = new EDFVirtualDevice(nullptr);
        // Loaded, named and started before addDevice, so whoever hears of the device there finds
        // its name and channels in place.
        device->setPath(path);
        device->setPublicName(name);
        device->start(0);
        addDevice(device, true);
        return;
    }
    // Filled while the lease is held, as the channel count and the rate come from the reader.
    const AbstractDeviceInfo info{name, QStringLiteral("edf"), QStringLiteral("File"), 0,
                                  reader->channelAmount(), int(reader->samplingRate()), {}};
    reader.release();
    foundDevices.append(info);
    emit deviceFound(info);
    emit devicesChanged();
}

void GeneratorReceiver::offerGenerator(bool connectMode)
{
    const QStringList names =
        TextHelper::splitAndTrim(m_settings->getGeneratorChannelNames(), QStringLiteral(","));
    if (names.isEmpty())
        return;
    const QString generator = QLatin1String(GeneratorName);
    if (connectMode) {
        if (!onAutoConnectList(generator))
            return;
        auto* device = new GeneratorVirtualDevice(nullptr);
        device->setSettings(m_settings);
        device->start(0);
        // The direct connection has the generator updated before the settings' emit returns. The
        // device is the context object, so the connection ends with it at the latest; it is also
        // recorded under the device for releaseDevice to end it sooner.
        settingsConnections.append(connect(m_settings, &AbstractSettings::propertyChanged, device,
                                           [this, device] { device->setSettings(m_settings); },
                                           Qt::DirectConnection),
                                   m_settings, device);
        addDevice(device, true);
        return;
    }
    // The channel count is the number of names, so "A, B, C" is offered with 3 channels.
    const AbstractDeviceInfo info{generator, generator, generator, 0, int(names.size()), 1000, {}};
    foundDevices.append(info);
    emit deviceFound(info);
    emit devicesChanged();
}
