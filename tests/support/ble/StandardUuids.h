#pragma once

#include <QBluetoothUuid>

// The Bluetooth SIG services and characteristics every scripted device carries.
namespace StandardUuids {

inline const QBluetoothUuid BatteryService(QBluetoothUuid::ServiceClassUuid::BatteryService);
inline const QBluetoothUuid BatteryLevel(QBluetoothUuid::CharacteristicType::BatteryLevel);
inline const QBluetoothUuid DeviceInformation(
    QBluetoothUuid::ServiceClassUuid::DeviceInformation);
inline const QBluetoothUuid ModelNumber(QBluetoothUuid::CharacteristicType::ModelNumberString);
inline const QBluetoothUuid FirmwareRevision(
    QBluetoothUuid::CharacteristicType::FirmwareRevisionString);

} // namespace StandardUuids
