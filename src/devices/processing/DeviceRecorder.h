#pragma once

#include "core/connections/ConnectionHelper.h"
#include "files/edf/MarkJoin.h"
#include "signal/values/ChannelDim.h"
#include "signal/values/PatientInfo.h"
#include "signal/values/RhythmNormSample.h"
#include "signal/values/StandardRhythmSample.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CustomBCIAlgorithm;
class EDFWriter;
class ZMDWriter;

// What one device recording writes, decided by the processor when it starts.
struct RecordingPlan
{
    // The file of the filtered samples; its companions are named after it.
    QString path;
    QStringList channels;
    double samplingRate = 0;
    bool accelerometer = false;
    bool gyros = false;
    // The unfiltered samples to ".bdf".
    bool raw = false;
    // The ".zmd" rhythm table, with these index columns after the standard ones.
    bool rhythmTable = false;
    QStringList indexColumns;
    // The header's patient data and start, for every file, when given.
    bool hasHeader = false;
    PatientInfo header;
};

// Where a mark lies in the files of one device recording: on the clock of the filtered and
// raw files and on the motion file's (ms from each one's first sample); negative: now on
// each file's clock.
struct MarkPlace
{
    qint64 dataMs = -1;
    qint64 motionMs = -1;
};

// The third stage of a device processor: the files of one recording. It opens them
// together, takes the raw, filtered and motion blocks and the rhythm-table rows while
// recording, relays the filtered file's progress, and closes them together with their
// partial records, so nothing written is lost.
class DeviceRecorder : public QObject
{
    Q_OBJECT
public:
    // The rate of the motion file's samples.
    static constexpr double MotionSamplingRate = 100;

    explicit DeviceRecorder(QObject* parent = nullptr);
    // A running recording is closed first.
    ~DeviceRecorder() override;

    // Opens the files of the plan; a file that cannot be opened is reported on the
    // console and the others record all the same. Does nothing while recording.
    void start(const RecordingPlan& plan);
    // Closes every file with its partial record and lets go of the writers' signals.
    void stop();
    // The recording ends after this many samples per channel of the filtered and raw files
    // and of the motion file: what comes later is not written, and what was written past
    // them already is cut. The marks of withdrawn (each its place and text), made after the
    // end, are taken back from every file; every other one lies within the samples: see
    // EDFWriter::endAt.
    void endAt(qint64 dataSamples, qint64 motionSamples,
               const QList<std::pair<MarkPlace, QString>>& withdrawn = {});
    // What the files of the last recording did not take (annotations left out or cut
    // short), one sentence per file; empty when they took everything.
    QStringList warnings() const { return closeWarnings; }
    bool isRecording() const { return recording; }

    void writeRaw(const QList<QList<float>>& block);
    void writeFiltered(const QList<QList<float>>& block);
    void writeMotion(const QList<QList<float>>& block);
    bool writesRhythmTable() const { return rhythmTable != nullptr; }
    // One row of the rhythm table: per channel its rhythm values and quality, the mean
    // amplitude, both meta indices with their thresholds and every index's result.
    void writeRhythmRow(qint64 time, const QList<StandardRhythmSample>& samples,
                        const QList<int>& quality, const RhythmNormSample& meditation,
                        const RhythmNormSample& concentration,
                        const QList<CustomBCIAlgorithm*>& indices,
                        const QMap<QString, double>& results);
    // Gives the mark to every open file, each with its part of join. False when one of
    // them would not take it (why, naming the file, unless null), and then none is given
    // it; false too when a file failed to take it now (its part of join says so).
    bool addAnnotation(const QString& text, const MarkPlace& at, const MarkJoin& join,
                       QString* why = nullptr);
    // Why addAnnotation would refuse the text at that place; empty when every open file
    // takes it.
    QString annotationRefusal(const QString& text, const MarkPlace& at = MarkPlace()) const;

    EDFWriter* edfWriter() const { return edf; }
    EDFWriter* accWriter() const { return acc; }
    EDFWriter* rawWriter() const { return raw; }
    // The path of the last recording without ".edf".
    QString basePath() const { return m_basePath; }

signals:
    void recordStarted(QString path);
    void recordStopped();
    void recordDurationChanged(double seconds);

private:
    EDFWriter* openWriter(const QString& path, const QList<ChannelDim>& channels,
                          double samplingRate);
    void closeWriters();

    bool recording = false;
    // The filtered file announced its start for this recording.
    bool startAnnounced = false;
    QString m_basePath;
    QStringList closeWarnings;
    ConnectionHelper connections;
    EDFWriter* edf = nullptr;
    EDFWriter* acc = nullptr;
    EDFWriter* raw = nullptr;
    std::unique_ptr<ZMDWriter> rhythmTable;
    // Per channel the names of its rhythm-table columns: the five rhythms, the amplitude
    // and the quality, so a row formats no names.
    QList<QStringList> channelColumns;
};
