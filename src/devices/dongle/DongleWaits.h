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
    // Port scan of the dongle receiver.
    int scanIntervalMs = 2000;
    // Gap between the connect lists of two dongles when devices are spread over them.
    int spreadStepMs = 700;
    // Gap between the stop commands of two dongles when the devices are cleared.
    int clearStepMs = 200;
    // One step of a node device's blink (off, then green one step later).
    int blinkStepMs = 100;
    // Refresh of the dongle status table in the receiver's menu.
    int statusRefreshMs = 1000;
    // Silence of the flashing tool after which it is stopped.
    int toolSilenceMs = 30000;

    static DongleWaits& Current();
};
