#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QLowEnergyService>
#include <QString>

#include "devices/belt/OrvaneCatalog.h"
#include "devices/belt/OrvaneDecoders.h"
#include "devices/belt/OrvanePackets.h"
#include "devices/ble/AbstractBleDevice.h"

class QTimer;

// One device of the belt family over Bluetooth LE: the EEG belts (16 or 21 channels, or
// one ECG channel), the EMG sensor and the ECG sensor. The advertising name and the
// chosen variant decide channels, rate and kind; the device finds the belt's services,
// configures and starts the hardware with signed settings packets, decodes notifications
// into blocks, measures electrode impedance on the EEG belts and drives the sensors' light.
class OrvaneDevice : public AbstractBleDevice,
                     public OrvaneCatalog,
                     public OrvanePackets,
                     public OrvaneDecoders
{
    Q_OBJECT
public:
    static const QBluetoothUuid DataServiceUuid;
    static const QBluetoothUuid MainDataUuid;
    static const QBluetoothUuid EcgDataUuid;
    static const QBluetoothUuid ImpedanceUuid;
    static const QBluetoothUuid EmgMotionUuid;
    static const QBluetoothUuid EcgMotionUuid;
    static const QBluetoothUuid ControlServiceUuid;
    static const QBluetoothUuid ControlUuid;
    static const QBluetoothUuid CalibrationUuid;

    // The rates start() accepts; any other rate runs at 250 Hz.
    static const QList<int> AcceptedRates;
    // Rate code of the EEG settings records for an accepted rate.
    static quint8 RecordRateCode(int samplingRate);

    OrvaneDevice(const QBluetoothDeviceInfo& info, QObject* parent = nullptr,
                 QString variant = QString());
    ~OrvaneDevice() override;

    bool start(int samplingRate) override;
    bool hasImpedance() override;
    bool hasAccelerometer() override;
    bool hasGyros() override;
    void measureImpedance(bool on) override;
    QString deviceType() override;
    QString deviceVersion() override;
    QList<QString> variants() override;
    QString firmwareVersion() override;
    void customCommand(QString command) override;
    bool readStandardModelService() override;

    OrvaneType kind() const { return m_kind; }
    bool isGyroscopeCapable() const { return gyroscopeCapable; }
    int wireChannels() const { return wireChannelCount; }
    bool isRunning() const { return running; }

protected:
    void parseDiscoveredService(QBluetoothUuid uuid) override;
    void innerStop() override;

    bool allServicesValid() const;
    QList<QList<float>> receiveData(const QByteArray& value);
    void parseControlCharacteristic(const BleCharacteristic& characteristic, QByteArray value);
    void writeSettings(const QByteArray& packet);
    void writeSettings(const OrvaneSettings& settings);
    void writeSettings21(const OrvaneSettings21& settings);
    void writeSettingsECG(const EcgTroveSettings& settings);
    void writeSettingsEMG(const EmgTroveSettings& settings);
    void writeSettingsEMGGyro(const EmgTroveGyroSettings& settings);

private slots:
    void onDataStateChanged(QLowEnergyService::ServiceState state);
    void onControlStateChanged(QLowEnergyService::ServiceState state);
    void onInformationRead(BleCharacteristic characteristic, QByteArray value);
    void onNotification(BleCharacteristic characteristic, QByteArray value);
    void onControlWritten(BleCharacteristic characteristic, QByteArray value);

private:
    void startWhenReady();
    // The EEG settings in acquisition (mode 0) or impedance (mode 1) form.
    void writeEegSettings(quint8 mode);
    void stopImpedanceTimer();
    void enableNotifications(const BleDescriptor& descriptor, bool on);

    BleService* dataService = nullptr;
    BleService* controlService = nullptr;
    BleService* informationService = nullptr;
    BleCharacteristic controlCharacteristic;
    BleCharacteristic dataCharacteristic;
    BleCharacteristic calibrationCharacteristic;
    BleCharacteristic impedanceCharacteristic;
    BleDescriptor dataNotificationDescriptor;
    BleCharacteristic emgMotionCharacteristic;
    BleDescriptor emgMotionDescriptor;
    BleCharacteristic ecgMotionCharacteristic;
    BleDescriptor ecgMotionDescriptor;
    bool running = false;
    OrvaneCalibration calibration;
    QTimer* impedanceTimer = nullptr;
    OrvaneType m_kind = EEGBelt;
    int firstReferenceIndex = 0;
    int secondReferenceIndex = 0;
    double gyroScale = 1.0;
    double accScale = 1.0;
    bool readStandardModel = true;
    bool gyroscopeCapable = false;
    QString modelText;
    QString firmwareText;
    bool innerStopping = false;
    bool stopPacketConfirmed = false;
};
