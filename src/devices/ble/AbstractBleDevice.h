#pragma once

#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QByteArray>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QString>

#include "devices/AbstractDevice.h"
#include "devices/ble/BleCharacteristic.h"

class BleController;
class BleService;
class QTimer;

// Common part of the Bluetooth LE devices: the link to one peripheral, service
// discovery, the battery level, the Device Information service for subclasses
// that want it and a once-per-second watch of a running stream. A device that
// was stopped or closed cannot be reopened; the receiver makes a new one.
class AbstractBleDevice : public AbstractDevice
{
    Q_OBJECT
public:
    // Client Characteristic Configuration values: notifications on and off.
    static const QByteArray NotifyOn;
    static const QByteArray NotifyOff;

    AbstractBleDevice(const QBluetoothDeviceInfo& info, QObject* parent = nullptr);
    ~AbstractBleDevice() override;

    void open() override;
    void close() override;
    // The subclass's stop commands go out while the link is still open.
    bool stop() override;
    bool hasBattery() override;
    // Whether the base opens the Device Information service after discovery.
    virtual bool readStandardModelService();

    QBluetoothDeviceInfo bluetoothDeviceInfo() const;

    // Debug listing of a service's characteristics and descriptors.
    static void parseService(BleService* service, QString name);

protected:
    // Every discovered service but the Battery Service.
    virtual void parseDiscoveredService(QBluetoothUuid uuid) = 0;
    // Called on every watch tick while data flows.
    virtual void innerWatchConnection();
    virtual void watchConnection();
    // The device-specific part of stop().
    virtual void innerStop() = 0;

    bool startReadBattery();
    // Posted, so a tick handler running now is not cut short.
    void stopTimer();
    BleController* bleController() const { return controller; }
    // The Device Information service for a subclass that reads the model and firmware
    // texts: the object made after discovery, or a new one; null when the service cannot
    // be made. Once its details are known both texts are read; the answers arrive at the
    // object's characteristicRead.
    BleService* openInformationTexts();
    // A stop runs: innerStop keeps events turning, and nothing may start meanwhile.
    bool isStopping() const { return stopping; }

    bool startPending = false;
    bool stopAcknowledged = false;

private slots:
    void onConnected();
    void onDisconnected();
    void onDiscoveryFinished();
    void onError(QLowEnergyController::Error error);
    void onBatteryStateChanged(QLowEnergyService::ServiceState state);
    void onBatteryRead(BleCharacteristic characteristic, QByteArray value);
    void onWatchTick();
    void onInformationTextsState(QLowEnergyService::ServiceState state);

private:
    BleController* controller = nullptr;
    QBluetoothDeviceInfo deviceInfo;
    BleService* batteryService = nullptr;
    BleCharacteristic batteryLevelCharacteristic;
    BleService* deviceInformationService = nullptr;
    BleService* informationTextsService = nullptr;
    BleCharacteristic modelNumberCharacteristic;
    QTimer* watchTimer = nullptr;
    int watchTicks = 0;
    int batteryReadPeriod = 60;
    bool stopping = false;
};
