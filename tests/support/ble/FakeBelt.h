#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QString>

#include "devices/belt/OrvaneCatalog.h"
#include "support/ble/FakeBle.h"

// A device of the belt family on the scripted peripheral, with the layout its name gives:
// Battery and Device Information services; the data service with the sample
// characteristic (and impedance on EEG belts, motion on the sensors) and the control
// service with the control characteristic (and calibration on EEG belts). The packets the
// device sends are built from raw values by the static builders; every value is written
// absolute, so any raw value can be carried.
class FakeBelt : public FakeBlePeripheral
{
    Q_OBJECT
public:
    explicit FakeBelt(const QString& advertisedName, const QByteArray& model = "1801",
                      const QByteArray& firmware = "3.2", int batteryPercent = 64,
                      QObject* parent = nullptr);

    OrvaneCatalog::OrvaneType kind() const { return m_kind; }
    QBluetoothUuid dataUuid() const;
    QBluetoothUuid motionUuid() const;

    // Everything written to the control characteristic, in order.
    QList<QByteArray> controlPackets() const;
    // Data notifications are on and the last settings packet asked for acquisition.
    bool streaming() const;
    // Notifies on the sample characteristic, or on the motion characteristic.
    void send(const QByteArray& packet);
    void sendMotion(const QByteArray& packet);
    void setCalibration(const QByteArray& block);
    void setImpedance(const QByteArray& block);

    // EEG frame of the wire channels: 4 samples per channel up to 16 channels, else 3.
    static QByteArray eegFrame(const QList<QList<int>>& raw);
    // One-channel frame of 32 samples (ECG and raw EMG).
    static QByteArray singleChannelFrame(quint16 counter, const QList<int>& raw);
    // Frame of 8 samples of the channels, each channel flagged by bit firstBit + channel.
    static QByteArray maskedFrame(quint16 counter, const QList<QList<int>>& raw, int firstBit);
    // Envelope frame of 8 samples.
    static QByteArray envelopeFrame(quint16 counter, const QList<int>& raw);
    // Calibration block of n = 16 or 21 wire channels.
    static QByteArray calibrationBlock(float reference, const QList<int>& zero,
                                       const QList<int>& reading);
    static QByteArray impedanceBlock(const QList<quint32>& values);
    // What a decoder makes of raw values: channel c times scales[c], as float.
    static QList<QList<float>> scaled(const QList<QList<int>>& raw, const QList<double>& scales);

private:
    OrvaneCatalog::OrvaneType m_kind = OrvaneCatalog::EEGBelt;
};
