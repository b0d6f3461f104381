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
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "core/connections/ConnectionHelper.h"
#include "devices/processing/DeviceRecorder.h"
#include "devices/processing/FilterStage.h"
#include "devices/processing/KeptSamples.h"
#include "files/edf/MarkJoin.h"
#include "signal/values/PatientInfo.h"
#include "signal/values/RhythmNormSample.h"
#include "signal/values/StandardRhythmSample.h"

class AbstractDevice;
class CustomBCIAlgorithm;
class DeviceSettings;
class ECGProcessor;
class EDFWriter;
class QTimer;
class SpectrumStage;

// The per-device stage of the live road: filters every channel of each block the device
// delivers, keeps the newest filtered samples for server grabs, computes spectra, rhythm
// shares, signal quality, the meditation and concentration indices, the user-defined
// indices and the heart rate, records the device's files while a recording runs, and
// hands every filtered block on with dataReady. GUI thread; blocks arrive queued.
//
// Inside, a block flows once through three stages: the filter stage, the spectrum-and-
// indices stage and the recorder; the hub keeps the grab buffers, the heart rate and
// the EMG feedback, and relays the stages' announcements as its own signals.
class DeviceProcessor : public QObject
{
    Q_OBJECT
public:
    using ChannelKind = FilterStage::ChannelKind;
    using enum FilterStage::ChannelKind;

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
    EDFWriter* edfWriter() const;
    EDFWriter* accWriter() const;
    EDFWriter* rawWriter() const;
    // Index objects dropped by a rebuild are deleted on the next turn of the event loop:
    // re-read this list on deviceUpdated.
    QList<CustomBCIAlgorithm*> customAlgorithms() const;
    QMap<QString, double> customResults() const;
    QList<QPair<QString, QString>> customColors() const;
    // Rhythm shares (keys of the rhythm table and "sum") of the channels that produced a
    // spectrum in the last block; read on newRhythmsData.
    QList<QMap<QString, float>> lastRhythms() const;
    QList<QList<float>> lastSpectrums() const;
    QStringList channelNames() const { return m_channelNames; }
    int channelCount() const { return m_channelCount; }
    double samplingRate() const { return m_samplingRate; }
    double hanningPercent() const;
    double windowSeconds() const;
    double windowStepSeconds() const;
    double frequencyStep() const;
    QList<int> signalQuality() const;
    float heartRate() const { return m_heartRate; }
    bool hasECG() const { return profile.hasECG; }
    bool isEEG() const { return profile.isEEG; }
    bool hasEMG() const { return profile.hasEMG; }
    bool isRecording() const;
    bool rawRecording() const { return profile.rawRecording; }
    int ecgChannel() const { return profile.ecgChannel; }
    RhythmNormSample meditation() const;
    RhythmNormSample concentration() const;
    QString recordBasePath() const;
    QString userName() const { return m_userName; }

    // Definitions of user-defined indices by channel kind ("EEG": one JSON object per
    // line); read at every rebuild.
    void setUserIndexTexts(const QMap<QString, QString>& texts);
    QMap<QString, QString> getUserIndexTexts() const;

    // Opens the recording files next to path (normally "<folder>/<device>.edf"); does
    // nothing while recording or without a device. An empty path records into the
    // documents folder under the current date-time. The files start with the samples the
    // device sent from fromUs (ArrivalClock::nowUs; now when not positive): a start asked for
    // while the GUI thread was held takes the blocks handled since from those kept, up to
    // the device's AbstractDevice::EmissionsKeptMs. header, when given, is every file's
    // patient data and start.
    void startRecord(QString path, qint64 fromUs = -1,
                     const std::optional<PatientInfo>& header = std::nullopt);
    // Closes the files now, whatever blocks are still queued.
    void stopRecord();
    // Ends the record at the samples the device had sent by untilUs (ArrivalClock::nowUs, as
    // AbstractDevice::samplesBy counts them; now when not positive): blocks of before then
    // that still wait in the queue (a held GUI thread) are written first, and the files
    // close once they are in; none of after it is written, and those written already (the
    // stop was handled late) are cut. recordClosed tells when. Samples of before untilUs
    // that the device has still to send are waited for, 2 s at most unless setFinishWait
    // says otherwise.
    void finishRecord(qint64 untilUs = -1);
    static void setFinishWait(int ms);
    // What the files of the last recording did not take, one sentence per file.
    QStringList recordWarnings() const;
    // Into every open file, at the sample the device had sent by arrivalUs (as
    // AbstractDevice::samplesBy counts it; now when not positive) in each, or at atMs on the
    // record's clock when that is not negative; each file's outcome goes into join. False,
    // and in none of them, when one of them would not take it (why says which and why,
    // unless null), or when one failed to take it now.
    bool addAnnotation(const QString& text, qint64 arrivalUs, qint64 atMs, const MarkJoin& join,
                       QString* why = nullptr);
    // Why addAnnotation would refuse the text; empty when its files take it.
    QString annotationRefusal(const QString& text, qint64 arrivalUs = -1,
                              qint64 atMs = -1) const;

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
    // The files of a record closed (by stopRecord, finishRecord or the destructor): where
    // their samples end on the record's sample clock, and what they did not take.
    void recordClosed(qint64 samplesEndMs, QStringList warnings);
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
    void detectHeartRate(const QList<QList<float>>& filtered);
    void sendLedFeedback(const QList<QList<float>>& filtered, qint64 now);

    QPointer<AbstractDevice> m_device;
    DeviceSettings* m_settings = nullptr;
    ConnectionHelper processingConnections;
    FilterStage filters;
    SpectrumStage* spectra;
    DeviceRecorder* recorder;
    ChannelProfile profile;
    QStringList m_channelNames;
    int m_channelCount = 0;
    float m_samplingRate = 0;
    QString m_userName;
    std::unique_ptr<ECGProcessor> ecgDetector;
    float m_heartRate = -1;
    QList<float> ecgBuffer;
    QMutex grabLock;
    qint64 lastLedTime = 0;
    QList<QList<float>> grabBuffers;
    std::function<qint64()> now;
    // Which samples of a stream's queued blocks the files take: those the device sent
    // between the record's start and its stop, counted as the device counts what it sent.
    // The GUI thread may get to a block long after it was sent, so the start and the stop
    // are positions in the device's count, not moments of the queue.
    struct SentWindow
    {
        static constexpr qint64 Open = std::numeric_limits<qint64>::max();
        // Samples per channel of the blocks that reached the processor.
        qint64 arrived = 0;
        // The device's count at the start and at the stop.
        qint64 from = 0;
        qint64 until = Open;
        // Of a block of count samples that arrives now, the first one the files take and
        // how many they take from there.
        std::pair<qint64, qint64> take(qint64 count);
        // Every block sent before the stop has arrived.
        bool complete() const { return arrived >= until; }
    };
    // The part of a block the files take.
    static QList<QList<float>> slice(const QList<QList<float>>& block,
                                     std::pair<qint64, qint64> part, qint64 count);
    void closeWhenComplete();
    // Where a mark that arrived at arrivalUs (or lies at atMs) goes in the files.
    MarkPlace markPlace(qint64 arrivalUs, qint64 atMs) const;
    // Waits for samples of before the stop that the device has still to send.
    QTimer* finishWait = nullptr;

    SentWindow sent;
    SentWindow motionSent;
    // The blocks handled while not recording, from the first sample of each on (counted as
    // the device counts what it sent), for a start asked for before they came.
    KeptSamples kept;
    KeptSamples keptMotion;
    static void keep(KeptSamples& blocks, qint64 first, const QList<QList<float>>& raw,
                     const QList<QList<float>>& filtered, qint64 arrived, double rate);
    // Writes what was kept from the window's start on, and lets the kept blocks go.
    void recordKept(KeptSamples& blocks, const SentWindow& window, bool motion);
    // finishRecord waits for the blocks sent before it.
    bool finishing = false;
    // The record's marks of the last minutes, each with the moment it was made
    // (ArrivalClock::nowUs), for the stop to take back those made after it.
    struct MadeMark
    {
        qint64 madeUs = 0;
        MarkPlace place;
        QString text;
        MarkJoin join = MarkJoin({});
    };
    QList<MadeMark> marksMade;
};
