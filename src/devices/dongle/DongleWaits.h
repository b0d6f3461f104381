#pragma once

// The periods and waits of the dongle links, in milliseconds, in one process-wide place
// so that tests can shorten them.
struct DongleWaits
{
    // Poll of every link: serial number, battery or temperature.
    int pollIntervalMs = 3000;
    // Silence after which a link closes and reopens its port.
    int silenceMs = 30000;
    // Shortest time between two battery requests.
    int batteryPeriodMs = 60000;
    // Longest wait for each piece of a command too long for one frame.
    int pieceWaitMs = 10;

    static DongleWaits& Current();
};
