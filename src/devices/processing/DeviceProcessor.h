#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "analysis/rhythm/MetaIndex.h"
#include "core/connections/ConnectionHelper.h"
#include "signal/values/ChannelDim.h"
#include "signal/values/RhythmNormSample.h"
#include "signal/values/StandardRhythmSample.h"

class AbstractDevice;
class AbstractFilter;
class CustomBCIAlgorithm;
class DeviceSettings;
class ECGProcessor;
class EDFWriter;
class SpectrumAnalyzer;
class ZMDWriter;

// The per-device stage of the live road: filters every channel of each block the device
// delivers, keeps the newest filtered samples for server grabs, computes spectra, rhythm
// shares, signal quality, the meditation and concentration indices, the user-defined
// indices and the heart rate, records the device's files while a recording runs, and
// hands every filtered block on with dataReady. GUI thread; blocks arrive queued.
class DeviceProcessor : public QObject
{
    Q_OBJECT
public:
    enum ChannelKind { ECG, EMG, EnvelopeEMG, PPG, GSR, Resp, Motion, Auxiliary, Unfiltered, EEG };
    Q_ENUM(ChannelKind)

    static constexpr int GrabBufferSamples = 1000;
    static constexpr qint64 LedIntervalMs = 200;

    // The device is not owned; its settings file is devicesFolder + its safe name + ".xml".
    DeviceProcessor(AbstractDevice* device, QString devicesFolder, QObject* parent = nullptr);
    ~DeviceProcessor() override;

    // The kind of a channel by its name; first matching rule wins.
    static ChannelKind ClassifyChannel(const QString& name);
    // Signal quality 0..100 from the spectral amplitude (square root of the total power).
    static int QualityFromAmplitude(float amplitude);
    // Brightness 10..255 of the EMG feedback LED for an envelope value.
    static int LedLevel(float value);

    // Under the grab lock: the newest filtered samples of every channel, then empties them.
    QList<QList<float>> grabFilteredData();

    AbstractDevice* device() const;
    DeviceSettings* settings() const { return m_settings; }
    EDFWriter* edfWriter() const { return edf; }
    EDFWriter* accWriter() const { return acc; }
    EDFWriter* rawWriter() const { return raw; }
    // Index objects dropped by a rebuild are deleted on the next turn of the event loop:
    // re-read this list on deviceUpdated.
    QList<CustomBCIAlgorithm*> customAlgorithms() const { return userIndices; }
    QMap<QString, double> customResults() const { return indexResults; }
    QList<QPair<QString, QString>> customColors() const { return indexColors; }
    // Rhythm shares (keys of the rhythm table and "sum") of the channels that produced a
    // spectrum in the last block; read on newRhythmsData.
    QList<QMap<QString, float>> lastRhythms() const { return m_lastRhythms; }
    QList<QList<float>> lastSpectrums() const;
    QStringList channelNames() const { return m_channelNames; }
    int channelCount() const { return m_channelCount; }
    double samplingRate() const { return m_samplingRate; }
    double hanningPercent() const { return smoothingPercent; }
    double windowSeconds() const { return m_windowSeconds; }
    double windowStepSeconds() const { return m_windowStepSeconds; }
    double frequencyStep() const;
    QList<int> signalQuality() const { return quality; }
    float heartRate() const { return m_heartRate; }
    bool hasECG() const { return m_hasECG; }
    bool isEEG() const { return m_isEEG; }
    bool hasEMG() const { return m_hasEMG; }
    bool isRecording() const { return recording; }
    bool rawRecording() const { return m_rawRecording; }
    int ecgChannel() const { return m_ecgChannel; }
    RhythmNormSample meditation() const { return metaSample(0); }
    RhythmNormSample concentration() const { return metaSample(1); }
    QString recordBasePath() const { return m_recordBasePath; }
    QString userName() const { return m_userName; }

    // Definitions of user-defined indices by channel kind ("EEG": one JSON object per
    // line); read at every rebuild.
    void setUserIndexTexts(const QMap<QString, QString>& texts) { userIndexTexts = texts; }
    QMap<QString, QString> getUserIndexTexts() const { return userIndexTexts; }

    // Opens the recording files next to path (normally "<folder>/<device>.edf"); does
    // nothing while recording or without a device. An empty path records into the
    // documents folder under the current date-time.
    void startRecord(QString path);
    void stopRecord();
    // At the current record time in every open file.
    void addAnnotation(QString text);

    // Time source of the block steps (ms since the epoch), for tests.
    void setClock(std::function<qint64()> clock);

public slots:
    void rebuildProcessing();
    void processSamples(QList<QList<float>> samples);
    void processAccelerometerSamples(QList<QList<float>> samples);

signals:
    void dataReady(QList<QList<float>> samples);
    void accDataReady(QList<QList<float>> samples);
    void recordStarted(QString path);
    void recordStopped();
    void recordDurationChanged(double seconds);
    void recordingPrepared();
    void newSignalQuality(QList<int> quality);
    void onAddAnnotation(QString text);
    void newMetaIndexReady();
    void newSpectrumData();
    void newRhythmsData();
    void newCustomAlgsReady();
    void userDataChanged();
    void heartRateUpdated(float bpm);
    // The processor's own announcement, emitted while it is being destroyed.
    void destroyed();
    void deviceUpdated();

private:
    using FilterChain = std::vector<std::unique_ptr<AbstractFilter>>;

    void buildChain(FilterChain& chain, ChannelKind kind, const QString& name);
    void buildIndices();
    void buildRecordColumns();
    void computeSpectra(const QList<QList<float>>& filtered, qint64 now);
    void runUserIndices(QList<QList<float>>& filtered);
    void writeRhythmRow(qint64 now);
    void detectHeartRate(const QList<QList<float>>& filtered);
    void sendLedFeedback(const QList<QList<float>>& filtered, qint64 now);
    EDFWriter* openWriter(const QString& path, const QList<ChannelDim>& channels,
                          int samplesPerRecord);
    void closeWriters();
    RhythmNormSample metaSample(int index) const;

    QMap<QString, double> indexResults;
    QList<QPair<QString, QString>> indexColors;
    QList<QMap<QString, float>> m_lastRhythms;
    QMap<QString, QString> userIndexTexts;
    QPointer<AbstractDevice> m_device;
    DeviceSettings* m_settings = nullptr;
    ConnectionHelper processingConnections;
    ConnectionHelper recordConnections;
    std::vector<FilterChain> chains;
    QStringList m_channelNames;
    int m_channelCount = 0;
    float m_samplingRate = 0;
    bool recording = false;
    // The filtered file announced its start for this recording.
    bool startAnnounced = false;
    EDFWriter* edf = nullptr;
    EDFWriter* acc = nullptr;
    EDFWriter* raw = nullptr;
    bool m_rawRecording = false;
    std::vector<std::unique_ptr<SpectrumAnalyzer>> analyzers;
    float m_windowSeconds = 0;
    float m_windowStepSeconds = 0;
    float smoothingPercent = 0;
    QList<int> quality;
    std::vector<MetaIndex> metaIndices;
    QList<CustomBCIAlgorithm*> userIndices;
    std::unique_ptr<ZMDWriter> rhythmTable;
    bool m_isEEG = true;
    bool m_hasEMG = false;
    bool m_hasECG = false;
    QString m_userName;
    QString m_recordBasePath;
    std::unique_ptr<ECGProcessor> ecgDetector;
    int m_ecgChannel = -1;
    float m_heartRate = -1;
    QList<float> ecgBuffer;
    QMutex grabLock;
    qint64 lastLedTime = 0;
    QList<QList<float>> grabBuffers;
    std::function<qint64()> now;

    // Per-block working lists, kept to reuse their storage.
    QList<QList<float>> blockSpectra;
    QList<StandardRhythmSample> rhythmSamples;
    QList<QMap<QString, float>> blockRhythms;
    // Rhythm-table column names per channel: alpha, beta, gamma, delta, theta,
    // spectrum_power, Q, each with "_" and the channel name.
    QList<QStringList> rhythmColumns;
};
