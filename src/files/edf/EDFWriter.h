#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>

#include "files/edf/EdfTypes.h"
#include "signal/values/ChannelDim.h"
#include "signal/values/PatientInfo.h"

class Montage;

// Writes channel-wise sample blocks into one EDF+ file (BDF+ when the path ends in
// ".bdf"): blocks are cut into records of whole seconds (1 s for whole rates, longer for a
// rate such as 62.5 Hz) and each complete record is written at once, so a crash loses at
// most the unfinished record. The file ends with the record that holds the last sample.
// Annotations are placed on the sample clock, in the data record their onset lies in: at
// once into a record already written, else with their record when it is complete. Each
// record has a fixed room for marks (AnnotationRoomPerSecond); a mark its record has no
// room for is carried into the following records, in the order of the onsets, and reads at
// its own onset. Until a mark is inside a written record it is also in the annotation file
// beside the recording, which the header names meanwhile, so a crash loses none; at the
// close what still has no room stays there, named, and the rest of that file goes. The
// header starts at the first sample (or the first annotation, whichever comes first) and
// carries the patient data. Samples are stored negated; the reader negates them back.
class EDFWriter : public QObject
{
    Q_OBJECT
public:
    // Bytes of annotation room in every second of a record's data. A user's marks come up to
    // ten a second, bunched up to twenty at once, with texts of up to the 512 bytes readers
    // keep: a list entry of such a mark is at most 534 bytes (with an onset of up to six
    // digits' seconds), and the record's time takes 22. The room holds twenty-one of them: a
    // burst of twenty and one more sent as the stop comes all go into the record their
    // onsets lie in, also the last one, which has no record after it to carry them into, so
    // the file alone holds them in the order of their onsets and a kill loses a mark only
    // with its record's samples. Only marks beyond that are carried into later records, and
    // what the last one has no room for goes beside. It costs 40.5 MB an hour in every file
    // (6,144 bytes, room for eleven, cost 22.1 MB): one 250 Hz 8-channel EDF's samples are
    // 14.4 MB an hour, its 24-bit BDF's 21.6 MB.
    static constexpr int LongestMarkEntry = 534;
    static constexpr int AnnotationRoomPerSecond = (22 + 21 * LongestMarkEntry + 1 + 5) / 6 * 6;
    // A mark's outcome: written with its record's samples in the file, or why not.
    using MarkDone = std::function<void(bool written, const QString& why)>;

    EDFWriter();
    // Opens the file at once.
    EDFWriter(const QString& path, QList<ChannelDim> channels, double samplingRate);
    // One channel per label, -2000..2000 "uV" unless ranges gives channel i -r..r;
    // opens the file at once.
    EDFWriter(const QString& path, QList<QString> labels, double samplingRate,
              QMap<QString, float> prefilter, QList<double> ranges);
    // An open file is closed with its partial record, so nothing written is lost.
    ~EDFWriter() override;

    // Refused (false, errorString says why) when the file is open or was closed already,
    // or when the rate or a channel range cannot be stored; nothing is created then.
    bool open();
    // One list per channel, all of one length; any length, records are cut as needed.
    // Dropped while paused.
    void writeData(const QList<QList<float>>& block);
    // Channel-major samples, the same number per channel.
    void writeData(const QList<float>& samples);
    // n samples per channel, channel after channel.
    void writeData(int n, const float* samples);
    // The recording ends with its first `samples` samples per channel: later ones are not
    // taken, and those already written past them are cut (records held while a stop waited
    // to be handled), their marks kept in the last record. Takes effect at once. The marks
    // of withdrawn (position in ms and text, one mark each), made after the end, are taken
    // back: a mark still waiting for its record is answered not written. At the close every
    // other mark lies within the samples: one placed past the last sample lies at it.
    void endAt(qint64 samples, const QList<QPair<qint64, QString>>& withdrawn = {});
    // With flush the partial record is written padded with zeros first; a file without a
    // complete record gets its partial record whatever flush says. False when data or a
    // mark could not be written where it belongs (errorString says what); the marks waiting
    // then are answered not written.
    bool close(bool flush);

    // Position and duration in ms; a negative position means now on the sample clock (the
    // samples taken so far). Returns the position used; one the file could not take is said
    // on the console.
    qint64 addAnnotation(const QString& text, int positionMs, int durationMs);
    // A mark of a live record at positionMs (negative: now on the sample clock). False when
    // the file does not take it (markError says why); else done (when given) is called once
    // the mark and the samples of the record its onset lies in are in the file (at once
    // when that record is written already; at the latest when the file closes), or with
    // false and the reason when they could not be written.
    bool addMark(const QString& text, qint64 positionMs, MarkDone done = {});
    // Why the file would not take this mark at positionMs (not open, its text too long, a
    // write failed before, too much carried or the annotation file not to be had while it
    // waits); empty when it would.
    QString markRefusal(const QString& text, qint64 positionMs = -1) const;
    QString markError() const { return lastMarkError; }
    // Annotations that the records had no room for by the close: they are in the annotation
    // file beside the recording.
    qint64 annotationsAside() const { return asideCount; }
    // When some went there: a sentence naming the file that holds them; else empty.
    QString asideNotice() const;
    // The time of the samples taken so far, in ms: where "now" falls in the file.
    qint64 sampleClockMs() const;
    // At the current sample-clock time; (false, 0) while no segment start is set.
    std::pair<bool, qint64> addAnnotationR(const QString& text);
    // While paused, blocks are dropped and the sample clock stands still.
    void pauseRecord();
    void continueRecord();
    void takeStartTime(qint64 msSinceEpoch);
    void resetStartTime();

    // Seconds in the complete records written.
    float getDurationSeconds() const;
    // Written into the header at once while no record is complete, else at the next open.
    // A start date in it (year set) is the header's start, with its milliseconds; without
    // one the header starts at the first sample.
    void setPatientInfo(const PatientInfo& info);
    QString getPatientName() const;
    QString path() const;
    void setPath(const QString& path);
    bool isFileOpen() const;
    // Why the last open or close failed; empty when it succeeded.
    QString errorString() const;

    // For a writer opened later with open(): what the next open writes.
    void setChannels(const QList<ChannelDim>& channels);
    void setChannelLabels(const QList<QString>& labels);
    void setChannelLabels(QSharedPointer<Montage> montage);
    void setChannelPhysicalDimensions(const QList<double>& ranges);
    void setChannelPhysicalDimensions(const QList<std::pair<double, double>>& ranges);
    // Records of 1 s with the given samples.
    void setInternalBuffSize(int samplesPerRecord, unsigned channelCount);
    // The rate decides the record duration and samples per record of the next open.
    void setSamplingRate(double hz);
    // Bytes of annotation room for every second of a data record (0:
    // AnnotationRoomPerSecond); what a record has no room for goes beside it. Takes effect
    // until the first record is complete.
    void setAnnotationRoom(int bytesPerSecond);
    // The header names the file of the recording's unfiltered samples, beside it with
    // ".bdf" in place of its suffix, which the recording then takes along. For the next open.
    void setNamesRawFile(bool named) { namesRawFile = named; }
    // The file is the unfiltered samples' file of the recording of its name with ".edf", and
    // says so in its own header; before open.
    void setRawFileOf(bool is) { rawFileOf = is; }
    // Writes the partial record and starts counting records from 0 again.
    void clearShift();

    // Milliseconds since the epoch; the wall clock unless a test sets another.
    void setClock(std::function<qint64()> clock);

signals:
    void recordStarted(QString path);
    void recordDurationChanged(int seconds);
    void recordStopped(QString path);

private:
    void initialise(const QString& path, QList<ChannelDim> channels, double samplingRate);
    // Why the file cannot be written as planned; empty when it can.
    QString planProblem() const;
    void describeChannel(int index);
    void applyPatientInfo();
    bool setHeaderStart(const QDateTime& start);
    // channel(c) gives the n samples of channel c.
    template<typename Channel>
    void append(int n, Channel channel);
    void writeRecord();
    void flushPartialRecord();
    int annotationRoom() const;
    void resizeBuffer();
    // Places one annotation (written at once, or kept for its record); EDFH_OK or the
    // layer's code.
    int storeAnnotation(const QByteArray& text, qint64 positionMs, qint64 durationUnits,
                        edf_annotation_placement* placed = nullptr);
    QString refusalText(int code) const;
    // Tells the marks whose record is in the file now (all: every one waiting) whether
    // they were written; a failed write fails every mark waiting.
    void settleMarks(bool all, bool written, const QString& why);

    bool fileOpen = false;
    // The file was written and closed: opening it again would truncate it.
    bool finished = false;
    QString filePath;
    PatientInfo patient;
    bool patientSet = false;
    QStringList labels;
    int handle = -1;
    double samplingRate = 0;
    int samplesPerRecord = 0;
    int recordSeconds = 1;
    int fill = 0;
    int channelCount = 0;
    int recordsWritten = 0;
    // Records in the file, also those written by a flush; recordsWritten restarts at clearShift.
    int recordsInFile = 0;
    // The sample clock: samples per channel taken since the open, buffered ones included.
    qint64 samplesTaken = 0;
    // endAt's count; negative while the recording has no end.
    qint64 sampleLimit = -1;
    qint64 segmentStart = 0;
    qint64 lastAnnotationPosition = 0;
    // The current record as it came, channel after channel; the file layer stores it
    // negated.
    QList<float> record;
    bool bdf = false;
    QList<ChannelDim> channels;
    bool paused = false;
    // The header's start time is set: from the patient data or the first sample.
    bool startFixed = false;
    int roomPerSecond = 0;
    bool namesRawFile = false;
    bool rawFileOf = false;
    qint64 asideCount = 0;
    // Marks taken that wait for their record's samples, in the order they came.
    struct WaitingMark
    {
        qint64 record = 0;
        qint64 positionMs = 0;
        QString text;
        MarkDone done;
    };
    std::deque<WaitingMark> waitingMarks;
    // recordStarted was emitted and recordStopped is still owed.
    bool started = false;
    bool writeFailed = false;
    // The close is placing the marks: the last record's write answers none yet.
    bool closing = false;
    QString error;
    QString lastMarkError;
    std::function<qint64()> now;
};
