#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "devices/AbstractDevice.h"
#include "devices/virtual/TickPacer.h"

class NTimer;

// Replays an EDF file in real time as a device: the whole file is loaded at setPath,
// then every 40 ms tick delivers the samples the elapsed time holds; the file loops.
class EDFVirtualDevice : public AbstractDevice
{
    Q_OBJECT
public:
    static constexpr int TickMs = 40;
    // The replay's name until setPublicName, and its device type.
    static inline const QString deviceName = QStringLiteral("EDFVirtualDevice");
    // Owner key of the replay in the reader cache.
    static constexpr const char* ReaderKey = "replay";

    explicit EDFVirtualDevice(QObject* parent = nullptr);
    ~EDFVirtualDevice() override;

    // Loads the file; false (and nothing loaded) when it does not open.
    bool setPath(QString path);
    QString path() const { return filePath; }
    void setPublicName(QString name);
    int lengthSamples() const { return length; }
    qint64 position() const { return readPosition; }

    // Time source of the ticks (ms since the epoch), for tests.
    void setClock(std::function<qint64()> clock);

    void open() override;
    void close() override;
    bool start(int samplingRate) override;
    bool stop() override;
    bool hasBattery() override { return false; }
    bool hasImpedance() override { return false; }
    QString deviceType() override;
    QString deviceVersion() override { return QStringLiteral("1"); }

public slots:
    void onDataTimer();

private:
    TickPacer<float> pacer;
    float samplesPerMs = 1.0f;
    NTimer* timer = nullptr;
    QString filePath;
    QList<QList<float>> channelData;
    int length = 0;
    int samplesThisTick = 0;
    // Each replay keeps its own position, so two replays of different lengths never
    // read past each other's end.
    qint64 readPosition = 0;
};
