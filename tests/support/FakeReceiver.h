#pragma once

#include <QList>
#include <QMenu>
#include <QString>
#include <QStringList>

#include <functional>

#include "devices/AbstractReceiver.h"
#include "support/FakeDevice.h"

// A receiver whose offered devices, search signals, capacity and kind a test sets. A
// search reports the offers through deviceFound; connecting makes a device for every
// offered entry of the auto-connect list. Header-only and without signals of its own,
// like FakeDevice, so only tests that link the devices library pull it in.
class FakeReceiver : public AbstractReceiver
{
public:
    struct Offer
    {
        QString name;
        QStringList variants;
    };

    explicit FakeReceiver(QString kind = QStringLiteral("Fake"), QObject* parent = nullptr)
        : AbstractReceiver(parent), kind(std::move(kind))
    {
    }
    ~FakeReceiver() override
    {
        const QList<AbstractDevice*> owned = m_devices;
        m_devices.clear();
        qDeleteAll(owned);
    }

    QString receiverType() override { return kind; }
    QString title() override { return kind + QStringLiteral(" receiver"); }
    QString description() override { return about; }
    bool isAvailable() override { return true; }
    bool isSearching() override { return searching; }
    bool isConnectMode() override { return connectMode; }
    int capacity() override { return capacityValue; }
    QIcon icon() override { return iconValue; }
    QDialog* settingsDialog() override { return makeDialog ? makeDialog() : nullptr; }
    void setEnabled(bool on) override { enabledCalls.append(on); }
    void fillMenu(QMenu* menu) override
    {
        for (const QString& text : std::as_const(menuEntries))
            menu->addAction(text);
    }

    void startSearch(bool connecting) override
    {
        ++searches;
        connectMode = connecting;
        if (announcesSearch && !searching) {
            searching = true;
            emit searchStarted();
        }
        if (!connecting) {
            for (const Offer& offer : std::as_const(offers)) {
                AbstractDeviceInfo info;
                info.name = offer.name;
                info.variants = offer.variants;
                emit deviceFound(info);
            }
        }
    }
    void stopSearch() override
    {
        ++stops;
        if (!searching)
            return;
        searching = false;
        emit searchFinished();
    }
    void connectAutoConnectable() override
    {
        connectMode = true;
        for (const QString& entry : std::as_const(autoConnectNames)) {
            const QString name = BaseName(entry);
            if (isOffered(name) && !hasDevice(name))
                addDevice(make(name));
        }
    }
    void releaseDevice(AbstractDevice* device) override { device->deleteLater(); }
    // Drops every device with one announcement, as a receiver may that does not report
    // each removal.
    void clearDevices() override
    {
        if (!silentClear) {
            AbstractReceiver::clearDevices();
            return;
        }
        for (AbstractDevice* device : std::as_const(m_devices))
            device->deleteLater();
        m_devices.clear();
        emit devicesCleared();
        emit devicesChanged();
    }

    // A device reported outside connect mode, as a search that only looks would.
    void reportWithoutConnecting(const QString& name)
    {
        connectMode = false;
        addDevice(make(name));
    }
    bool hasDevice(const QString& name) const
    {
        for (AbstractDevice* device : m_devices) {
            if (device->name() == name)
                return true;
        }
        return false;
    }
    bool isOffered(const QString& name) const
    {
        for (const Offer& offer : offers) {
            if (offer.name == name)
                return true;
        }
        return false;
    }

    QString kind;
    QString about = QStringLiteral("A receiver of the tests");
    QList<Offer> offers;
    bool announcesSearch = false;
    bool searching = false;
    bool connectMode = false;
    bool silentClear = false;
    int capacityValue = 8;
    int searches = 0;
    int stops = 0;
    QIcon iconValue;
    QList<bool> enabledCalls;
    QStringList menuEntries;
    std::function<QDialog*()> makeDialog;
    // Makes the device of an offered name; a two-channel EEG device by default.
    std::function<AbstractDevice*(const QString&)> make = [](const QString& name) {
        return new FakeDevice(name, {QStringLiteral("O1"), QStringLiteral("O2")}, 250);
    };
};
