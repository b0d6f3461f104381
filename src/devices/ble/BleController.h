#pragma once

#include <QBluetoothUuid>
#include <QList>
#include <QLowEnergyController>
#include <QObject>

#include "devices/ble/BleService.h"

// The central-role link to one peripheral.
class BleController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void connectToDevice() = 0;
    virtual void disconnectFromDevice() = 0;
    virtual void discoverServices() = 0;
    // The services found by the last discovery, in the peripheral's order.
    virtual QList<QBluetoothUuid> services() const = 0;
    // A new object for a discovered service, or null when the service is unknown.
    virtual BleService* createServiceObject(const QBluetoothUuid& service,
                                            QObject* parent = nullptr) = 0;

signals:
    void connected();
    void disconnected();
    void discoveryFinished();
    void errorOccurred(QLowEnergyController::Error error);
};
