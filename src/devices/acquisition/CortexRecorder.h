#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

#include "files/zmd/ZMDWriter.h"
#include "signal/channels/MontageChannel.h"
#include "signal/values/PatientInfo.h"
#include "signal/values/RhythmNormSample.h"
#include "signal/values/StandardRhythmSample.h"

class EDFWriter;
class TextDataFile;

// A log item given while no record was open, kept for the next record.
struct PendingLogItem
{
    qint64 timeMs = 0;
    QString value;
    QString key;
    int duration = 0;
    bool isAnnotation = false;
};

// What a record is opened with: the montage, rate and filters of the moment.
struct CortexRecordSetup
{
    QString deviceName; // empty without a current device
    bool hasDevice = false;
    float frequency = 0;
    QList<MontageChannel> montage;
    QStringList customColumns;
    float lpf = 0;
    float hpf = 0;
    float bsf = 0;
    float bsf2 = 0;
};

// One row of the rhythm table: the rhythm samples of the block's channels and the
// results of the meta indices and custom indices at that time.
struct CortexRhythmRow
{
    qint64 time = 0;
    QList<StandardRhythmSample> rhythms;
    QStringList channelNames;
    QList<int> quality;
    RhythmNormSample meditation;
    RhythmNormSample concentration;
    QStringList customNames;
    QMap<QString, double> customResults;
};

// The recording side of the acquisition core: the record's files (filtered EDF+, raw
// BDF+, text data, rhythm table, event log, extra files), pause and continue,
// annotations, and log items queued while no record is open. Runs on the core's thread;
// blocks are written between the open and close steps, never during them.
class CortexRecorder : public QObject
{
    Q_OBJECT
public:
    // Log items given before a record opens are written into it when they are at most
    // this far from its start.
    static constexpr qint64 PendingWindowMs = 5000;

    explicit CortexRecorder(QObject* parent = nullptr);
    ~CortexRecorder() override;

    void setClock(std::function<qint64()> clock);

    QString startRecord(QString path, bool flag, const CortexRecordSetup& setup);
    QList<QString> stopRecord();
    bool pauseRecord();
    bool continueRecord(QString reason);
    int addAnnotation(QString text, int onsetMs, int durationMs);
    bool addLogItem(QVariant value, QString key, QDateTime time);
    bool addFileToRecord(QString suffix, QByteArray data);
    // Into both EDF files at the current record time; no log item, no signal.
    void annotateFiles(const QString& text);

    // One processed block; nothing while paused.
    void writeBlock(const QList<QList<float>>& filtered, const QList<QList<float>>& raw);
    // One row of the rhythm table, while it exists and the record is not paused.
    void writeRhythmRow(const CortexRhythmRow& row);

    bool isRecording() const { return recording; }
    bool isPaused() const { return paused; }
    void setRecording(bool on);
    int durationSeconds() const { return m_durationSeconds; }
    QString lastRecordFileName() const { return baseName; }
    QString dataFolder() const { return folder; }
    void setDataFolder(QString value) { folder = std::move(value); }
    void enableRecordRawEDF(bool on) { recordRawEDF = on; }
    void enableRecordTDF(bool on) { recordTDF = on; }
    void enableRecordZMD(bool on) { recordZMD = on; }
    bool isRecordRawEDF() const { return recordRawEDF; }
    bool isRecordTDF() const { return recordTDF; }
    bool isRecordZMD() const { return recordZMD; }
    QList<PendingLogItem> pendingLogItems() const { return pending; }

signals:
    void isRecordingChanged(bool isRecording);
    void recordStarted(QString path);
    void recordPaused();
    void recordContinued();
    void recordStopped(QStringList paths, float durationSeconds);
    void recordDurationChanged(float seconds);
    void fillPatientInfoBeforeRecord(PatientInfo& info);
    void fillZMDHeaders(QStringList& list);
    void fillZMDValues(ZMDWriter* writer, int row);
    void newAnnotation(QString ann, int t);

private:
    QString logPath() const;
    void writeOpeningLog(const CortexRecordSetup& setup, qint64 startMs);
    void writePendingItems(qint64 startMs);
    void closeWriter(std::unique_ptr<EDFWriter>& writer, QList<QString>& paths);

    std::function<qint64()> now;
    std::unique_ptr<EDFWriter> edfWriter;
    std::unique_ptr<EDFWriter> rawEdfWriter;
    std::unique_ptr<TextDataFile> tdfFile;
    ZMDWriter* zmdWriter = nullptr;
    bool recording = false;
    bool paused = false;
    qint64 pauseStartMs = 0;
    QString baseName;
    QString folder;
    QList<QString> recordFiles;
    int m_durationSeconds = 0;
    bool recordRawEDF = false;
    bool recordTDF = false;
    bool recordZMD = true;
    QList<PendingLogItem> pending;
};
