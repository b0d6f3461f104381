#pragma once

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothHostInfo>
#include <QBluetoothUuid>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "devices/ble/BleTransport.h"

class FakeBleController;

// A scripted Bluetooth LE peripheral: its GATT layout, what reads return, whether
// writes are confirmed, and what it notifies, errs or drops. Every answer arrives
// queued, as from a real link. Tests script a device on it (a headset, a belt).
class FakeBlePeripheral : public QObject
{
    Q_OBJECT
public:
    // One write the peripheral received; the descriptor is null for characteristic writes.
    struct Write
    {
        QBluetoothUuid service;
        QBluetoothUuid characteristic;
        QBluetoothUuid descriptor;
        QByteArray value;
        bool withResponse = false;
    };

    explicit FakeBlePeripheral(const QString& advertisedName,
                               const QBluetoothAddress& address = QBluetoothAddress(),
                               QObject* parent = nullptr);
    ~FakeBlePeripheral() override;

    QBluetoothDeviceInfo info() const;
    QBluetoothAddress address() const { return m_address; }

    void addService(const QBluetoothUuid& service);
    // A characteristic that notifies also gets its Client Characteristic Configuration.
    void addCharacteristic(const QBluetoothUuid& service, const QBluetoothUuid& characteristic,
                           QLowEnergyCharacteristic::PropertyTypes properties,
                           const QByteArray& value = QByteArray());
    // What a read of the characteristic returns from now on.
    void setValue(const QBluetoothUuid& characteristic, const QByteArray& value);

    // connectToDevice answers with this error instead of connecting.
    void setConnectError(QLowEnergyController::Error error) { connectError = error; }
    // Whether writes with response are confirmed (on by default).
    void setConfirmWrites(bool on) { confirmWrites = on; }
    // Called for every write the peripheral receives, before it is confirmed.
    void setWriteHandler(std::function<void(const Write&)> handler)
    {
        writeHandler = std::move(handler);
    }

    // Sends a notification over every open link when notifications of the
    // characteristic are on (or always, with force).
    void notify(const QBluetoothUuid& characteristic, const QByteArray& value, bool force = false);
    // The next notifications are lost on the air.
    void dropNextNotifications(int count) { notificationsToDrop = count; }
    // The link breaks: every open link reports disconnected.
    void dropLink();
    // Every open link reports the error.
    void raiseError(QLowEnergyController::Error error);

    bool isConnected() const;
    bool notificationsOn(const QBluetoothUuid& characteristic) const;
    QList<Write> writes() const { return m_writes; }
    // The values written to the characteristic, in order.
    QList<QByteArray> writesTo(const QBluetoothUuid& characteristic) const;
    // The values written to the characteristic's Client Characteristic Configuration.
    QList<QByteArray> configWritesOf(const QBluetoothUuid& characteristic) const;
    void clearWrites() { m_writes.clear(); }
    // How often the characteristic was read.
    int readCount(const QBluetoothUuid& characteristic) const { return reads.value(characteristic); }

signals:
    void written(FakeBlePeripheral::Write write);

private:
    friend class FakeBleController;
    friend class FakeBleService;

    struct Characteristic
    {
        QBluetoothUuid uuid;
        QLowEnergyCharacteristic::PropertyTypes properties;
        QByteArray value;
        bool notifying = false;
    };
    struct Service
    {
        QBluetoothUuid uuid;
        QList<Characteristic> characteristics;
    };

    Characteristic* find(const QBluetoothUuid& characteristic);
    const Service* service(const QBluetoothUuid& uuid) const;
    void receive(const Write& write);

    QString name;
    QBluetoothAddress m_address;
    QList<Service> services;
    QList<QPointer<FakeBleController>> links;
    QList<Write> m_writes;
    QHash<QBluetoothUuid, int> reads;
    std::function<void(const Write&)> writeHandler;
    QLowEnergyController::Error connectError = QLowEnergyController::NoError;
    bool confirmWrites = true;
    int notificationsToDrop = 0;
};

// The scripted transport: controllers reach the registered peripheral with the same
// address, scans discover the registered peripherals. Installs itself as the
// process-wide transport for its lifetime.
class FakeBleTransport : public BleTransport
{
public:
    FakeBleTransport();
    ~FakeBleTransport() override;

    // Not owned.
    void addPeripheral(FakeBlePeripheral* peripheral);
    void setAdapters(const QList<QBluetoothHostInfo>& adapters) { m_adapters = adapters; }
    void setAdapterValid(bool valid) { adapterValid = valid; }
    void setAdapterPowered(bool powered) { adapterPowered = powered; }

    BleController* createCentral(const QBluetoothDeviceInfo& info, QObject* parent) override;
    BleScanner* createScanner(QObject* parent) override;
    QList<QBluetoothHostInfo> localAdapters() override { return m_adapters; }
    bool defaultAdapterValid() override { return adapterValid; }
    bool powerOnDefaultAdapter() override { return adapterPowered; }

    QList<FakeBlePeripheral*> peripherals() const;

private:
    QList<QPointer<FakeBlePeripheral>> m_peripherals;
    QList<QBluetoothHostInfo> m_adapters;
    bool adapterValid = true;
    bool adapterPowered = true;
};
