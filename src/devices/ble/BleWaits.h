#pragma once

#include <QtGlobal>

#include <functional>

// The fixed waits and periods of the Bluetooth LE devices and their receiver, in
// milliseconds, in one process-wide place so that tests can shorten them.
struct BleWaits
{
    // Connection watch of a streaming device.
    int watchIntervalMs = 1000;
    // Silence after which a watched device is stopped.
    int dataGapMs = 7000;
    // Headset: after notifications are switched on, before the ADC command.
    int headsetStartSettleMs = 100;
    // Headset: between the stop command and switching notifications off.
    int headsetStopGapMs = 50;
    // Headset: longest wait for the confirmation of the stop command.
    int headsetStopConfirmMs = 999;
    // Belt: lets the stop packet leave before notifications are switched off.
    int beltStopMs = 200;
    // Belt: period of the impedance reads while impedance is measured.
    int beltImpedanceMs = 1000;
    // Sensors: one step of the "blink" light sequence (green, off, ... then blue).
    int beltBlinkStepMs = 500;
    // Receiver: longest wait for a stopped device to fall to not connected.
    int releaseMs = 5000;
    // Receiver: Low Energy scan length.
    int scanTimeoutMs = 15000;

    static BleWaits& Current();

    // Keeps the event loop turning in slices of at most sliceMs until done() holds
    // (checked before each slice) or more than totalMs have passed. Returns the
    // milliseconds spent.
    static qint64 PumpEvents(int totalMs, int sliceMs, const std::function<bool()>& done = {});
};
