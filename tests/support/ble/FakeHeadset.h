#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

#include "support/ble/FakeBle.h"

// A headset on the scripted peripheral: the Battery Service, the Device Information
// service with a model and a firmware revision, and the headset service whose data
// characteristic notifies packets and whose control characteristic takes the ADC
// command. Builds the packets of both frame formats from sample steps (one step is
// one unit of the 24-bit sample).
class FakeHeadset : public FakeBlePeripheral
{
    Q_OBJECT
public:
    explicit FakeHeadset(const QString& advertisedName, const QByteArray& firmware = "1.3",
                         int batteryPercent = 87, QObject* parent = nullptr);

    // The last ADC command the headset received; empty before any.
    QByteArray lastAdcCommand() const;
    bool streaming() const;
    // Notifies one packet or frame on the data characteristic.
    void send(const QByteArray& notification);

    static QByteArray sample(qint32 steps);
    // One 20-byte packet of six channels.
    static QByteArray packet6x3(quint8 counter, const std::array<qint32, 6>& steps);
    // One default frame of three rows of eight values: four 20-byte packets numbered
    // from firstCounter on, one after the other.
    static QByteArray defaultFrame(quint8 firstCounter,
                                   const std::array<std::array<qint32, 8>, 3>& rows);
    // Microvolts of a sample step.
    static double microvolts(qint32 steps);
};
