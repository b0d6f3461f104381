#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

#include "devices/ble/AbstractBleDevice.h"
#include "devices/headset/ZumeloDataGrabber.h"
#include "signal/values/DeviceCapability.h"

// The EEG headsets, and the ECG devices that speak their protocol, over Bluetooth
// LE: channels and rate from the advertising name, notifications and the ADC
// switched by a two-byte command, packets decoded into blocks, the data rate watched.
class ZumeloDevice : public AbstractBleDevice
{
    Q_OBJECT
public:
    static const QList<QString> QV_ChanNames1;
    static const QList<QString> QV_ChanNames2;
    static const QList<QString> QV_ChanNames4;
    static const QList<QString> QV_ChanNames6;
    static const QList<QString> QV_ChanNames8;
    static const QList<QString> SV_ChanNames1;
    static const QList<QString> SV_ChanNames2;

    // Start mode 3 for firmware above 1.2.
    static inline bool UseLatestFirmwareOptions = true;
    static inline bool WATCH_WRONG_DATA_RATE = true;

    static const QBluetoothUuid HeadsetServiceUuid;
    static const QBluetoothUuid DataCharacteristicUuid;
    static const QBluetoothUuid ControlCharacteristicUuid;

    ZumeloDevice(const QBluetoothDeviceInfo& info, QObject* parent = nullptr);
    ~ZumeloDevice() override;

    static QList<QString> ValidNames();
    // Starts with a valid name, ignoring case.
    static bool isZumeloName(QString name);
    static DeviceCapability capabilityByDeviceName(QString name);
    // The ADC command that starts streaming (mode, rate / 125).
    static QByteArray StartCommand(int mode, int samplingRate);

    bool start(int samplingRate) override;
    bool hasImpedance() override;
    QString deviceType() override;
    QString deviceVersion() override;
    bool readStandardModelService() override;
    // The advertising name carries 6G or 6E, ignoring case.
    bool isSupportFrameFormat6x3();

protected:
    void parseDiscoveredService(QBluetoothUuid uuid) override;
    void innerWatchConnection() override;
    void innerStop() override;

private slots:
    void onHeadsetStateChanged(QLowEnergyService::ServiceState state);
    void onInformationRead(BleCharacteristic characteristic, QByteArray value);
    void onWritten(BleCharacteristic characteristic, QByteArray value);
    void onNotification(BleCharacteristic characteristic, QByteArray value);

private:
    BleService* headsetService = nullptr;
    BleCharacteristic controlCharacteristic;
    BleCharacteristic dataCharacteristic;
    BleDescriptor dataNotificationDescriptor;
    BleService* informationService = nullptr;
    int wrongRateCount = 0;
    int wrongRateThreshold = 10;
    int rateWatchTicks = 0;
    int rateWatchLimit = 200;
    std::unique_ptr<ZumeloDataGrabber> decoder;
    bool awaitingStopConfirmation = false;
};
