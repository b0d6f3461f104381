#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <random>

#include "devices/AbstractDevice.h"
#include "devices/virtual/TickPacer.h"

class NTimer;
class VirtualDevicesSettings;

// A device without hardware that synthesises test signals (cosines, saw, random,
// meander, ECG) on a 50 ms timer, as many samples per tick as the elapsed time holds at
// the sampling rate. A change of the channel names or the rate is announced with
// channelsChanged before the first block of the new shape; while the device records, it
// waits for the record's end, as its file cannot take another shape.
class GeneratorVirtualDevice : public AbstractDevice
{
    Q_OBJECT
public:
    enum GeneratorType {
        Sine = 0,
        Saw = 1,
        Random = 2,
        Meander = 3,
        DoubleSine = 4,
        ModulatedSine = 5,
        ECG = 6,
    };
    Q_ENUM(GeneratorType)

    static constexpr int TickMs = 50;
    // The generator's name and device type.
    static inline const QString deviceName = QStringLiteral("GeneratorDevice");

    explicit GeneratorVirtualDevice(QObject* parent = nullptr);
    ~GeneratorVirtualDevice() override;

    void setSettings(VirtualDevicesSettings* settings);
    void setSettings(double rate, double baseFrequency, double increment, double amplitude,
                     QStringList channelNames, int type, double secondValue, double noise,
                     double mains50);
    void setFrequency(double rate);
    void setBaseFreq(double hz);
    void setFreqIncrement(double hz);
    void setAmplitude(double microvolts);
    void setNoiseAmp(double microvolts);
    void setAmp50Hz(double microvolts);
    void setSignalType(int type);
    void setChannelNames(QStringList names);
    void setHeartRate(double bpm);
    void setHeartRateVariability(double ratio);

    GeneratorType signalType() const { return type; }
    double amplitude() const { return m_amplitude; }

    // Time source of the ticks (ms since the epoch), for tests.
    void setClock(std::function<qint64()> clock);
    // The next block of n samples per channel, exactly as a tick would emit it.
    QList<QList<float>> nextBlock(int n);

    void open() override;
    void close() override;
    bool start(int samplingRate) override;
    bool stop() override;
    bool hasBattery() override { return false; }
    bool hasImpedance() override { return false; }
    QString deviceType() override;
    QString deviceVersion() override { return QStringLiteral("1"); }
    void informRecordStarted(const QString& path) override;
    void informRecordFinished() override;
    // The channel names a change made while recording will take at the record's end;
    // empty when none waits.
    QStringList waitingChannelNames() const { return waitingShape ? waitingNames : QStringList(); }

public slots:
    void onDataTimer();

private:
    // Announces a new channel layout or rate; the block after it has the new shape.
    void applyShape(const QStringList& names, double rate);
    double randomDouble(double low, double high);
    void fillSines(QList<QList<float>>& block, int n);
    void fillSaw(QList<QList<float>>& block, int n);
    void fillMeander(QList<QList<float>>& block, int n);
    void fillRandom(QList<QList<float>>& block, int n);
    void fillEcg(QList<QList<float>>& block, int n);
    void rebuildEcgCache();
    int periodSamples(int channel) const;

    NTimer* timer = nullptr;
    TickPacer<double> pacer;
    bool recording = false;
    // A new shape asked for while recording.
    bool waitingShape = false;
    QStringList waitingNames;
    double waitingRate = 0;
    double secondFrequency = 0;
    double modulationFrequency = 0;
    double m_amplitude = 250;
    double frequencyIncrement = 0;
    double samplesPerMs = 0;
    double baseFrequency = 10;
    int samplesThisTick = 0;
    GeneratorType type = Random;
    double heartRate = 60;
    double heartRateVariability = 0.5;
    double noiseAmplitude = 0;
    double mainsAmplitude = 0;

    // Waveform state. Each generator keeps its own, so two generators never disturb
    // each other's phase; the random source starts from the same seed every run.
    std::mt19937_64 random{1};
    qint64 sineCounter = 0;
    qint64 mainsCounter = 0;
    QList<int> sawCounters;
    QList<int> meanderCounters;
    QList<bool> meanderLevels;
    QList<double> ecgCache;
    double ecgCacheRate = 0;
    double ecgCacheHeartRate = 0;
    double ecgCacheVariability = 0;
    int ecgPosition = 0;
};
