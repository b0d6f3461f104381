#pragma once

#include <QBluetoothDeviceInfo>
#include <QBluetoothHostInfo>
#include <QList>

class BleController;
class BleScanner;
class QObject;

// Everything the devices and the Bluetooth receiver ask of the platform's
// Bluetooth LE stack. The platform's own implementation serves by default; tests
// install a scripted one, since no machine here has an adapter.
class BleTransport
{
public:
    virtual ~BleTransport() = default;

    virtual BleController* createCentral(const QBluetoothDeviceInfo& info, QObject* parent) = 0;
    virtual BleScanner* createScanner(QObject* parent) = 0;
    virtual QList<QBluetoothHostInfo> localAdapters() = 0;
    virtual bool defaultAdapterValid() = 0;
    // Asks the default adapter to power on; true when it is powered afterwards.
    virtual bool powerOnDefaultAdapter() = 0;

    // The process-wide transport.
    static BleTransport* Current();
    // Not owned; null brings the platform's transport back.
    static void setCurrent(BleTransport* transport);
};
