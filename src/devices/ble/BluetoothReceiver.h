#pragma once

#include <QBluetoothDeviceInfo>
#include <QList>
#include <QString>

#include "devices/AbstractReceiver.h"

class BleScanner;

// The source of the Bluetooth LE headsets and belts: scans through the default adapter,
// keeps the peripherals whose advertising names belong to either family, creates a
// device for each and, in connect mode, opens and starts those on the auto-connect list.
// One receiver per local adapter; the adapter only labels it. A removed device cannot be
// reopened and is deleted later; every search works with fresh device objects.
class BluetoothReceiver : public AbstractReceiver
{
    Q_OBJECT
public:
    static constexpr const char* ReceiverType = "Bluetooth";

    // One receiver per local adapter, made while none exists; they end with the
    // application object.
    static QList<BluetoothReceiver*> Receivers();

    explicit BluetoothReceiver(QObject* parent = nullptr);
    ~BluetoothReceiver() override;

    void setAdapterName(const QString& name) { adapterName = name; }

    QString receiverType() override;
    QString title() override;
    QString description() override;
    bool isAvailable() override { return true; }
    void startSearch(bool connectMode) override;
    void stopSearch() override;
    bool isSearching() override { return searching; }
    bool isConnectMode() override { return connectMode; }
    int capacity() override { return 8; }
    QIcon icon() override;
    void connectAutoConnectable() override;
    // Waits until the stopped device is not connected, then lets it go.
    void releaseDevice(AbstractDevice* device) override;

    // The serial shown for a device name: the text between its first "(" and its last
    // ")" when the "(" is not the first character and two characters or more lie
    // between them, otherwise the whole name.
    static QString SerialOfName(const QString& name);

private:
    void onSearchEnded();
    void onDeviceDiscovered(const QBluetoothDeviceInfo& info);
    void checkAllConnected();
    bool hasKnownPrefix(const QString& name) const;

    QString adapterName;
    BleScanner* scanner = nullptr;
    bool searching = false;
    bool connectMode = false;
    bool startingSearch = false;
    QList<QString> namePrefixes;
};
