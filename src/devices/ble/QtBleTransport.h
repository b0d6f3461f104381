/*
 * Gathers the creation of controllers and scanners and the access to local Bluetooth adapters in
 * one set of overrides, reached through BleTransport.
 */
#pragma once

#include "devices/ble/BleTransport.h"

// The transport over the toolkit's Bluetooth LE classes.
class QtBleTransport : public BleTransport
{
public:
    BleController* createCentral(const QBluetoothDeviceInfo& info, QObject* parent) override;
    BleScanner* createScanner(QObject* parent) override;
    QList<QBluetoothHostInfo> localAdapters() override;
    bool defaultAdapterValid() override;
    bool powerOnDefaultAdapter() override;
};
