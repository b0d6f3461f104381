#pragma once

#include <QList>
#include <QObject>
#include <QPair>

// Counts the samples a device delivered over a sliding window to give its
// measured data rate; also carries the packet-loss counters the device views show.
class DataCounter : public QObject
{
    Q_OBJECT
public:
    DataCounter();

    void addFrame(int samples);
    // Samples per second per channel over the window; 0 without samples in it.
    double dataRate();
    qint64 lastDataTimestamp() const { return lastDataTime; }
    int packets() const { return int(total); }
    // Forgets every sample; a positive interval replaces the window length.
    void reset(int intervalMs);
    void start(int intervalMs) { reset(intervalMs); }
    void setIntervalMs(int intervalMs) { interval = intervalMs; }
    int intervalMS() const { return interval; }
    void updateTime();

    // Milliseconds since the epoch; tests replace it to step time by hand.
    using Clock = qint64 (*)();
    static void setClock(Clock clock);
    // The time of that clock.
    static qint64 now();

    // Written by the decoders and the dongle receiver; -1 until first reported.
    int lostPacketCount = -1;
    int badLinkPacketCount = -1;

private:
    int interval = 3000;
    QList<QPair<qint64, int>> entries;
    qint64 lastDataTime = 0;
    qint64 total = 0;
};
