#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <utility>

#include "signal/values/ChannelDim.h"
#include "signal/values/PatientInfo.h"

class Montage;

// Writes channel-wise sample blocks into one EDF+ file (BDF+ when the path ends in
// ".bdf") of 1 s records: blocks are cut into records, each complete record is written,
// annotations are placed by the wall-clock recording time and the header carries the
// patient data. Samples are stored negated; the reader negates them back.
class EDFWriter : public QObject
{
    Q_OBJECT
public:
    EDFWriter();
    // Opens the file at once.
    EDFWriter(const QString& path, QList<ChannelDim> channels, int samplesPerRecord);
    // One channel per label, -2000..2000 "uV" unless ranges gives channel i -r..r;
    // opens the file at once.
    EDFWriter(const QString& path, QList<QString> labels, int samplesPerRecord,
              QMap<QString, float> prefilter, QList<double> ranges);
    // An open file is closed with its partial record, so nothing written is lost.
    ~EDFWriter() override;

    bool open();
    // One list per channel, all of one length; any length, records are cut as needed.
    void writeData(const QList<QList<float>>& block);
    // Channel-major samples, the same number per channel.
    void writeData(const QList<float>& samples);
    // n samples per channel, channel after channel.
    void writeData(int n, const float* samples);
    // With flush the partial record is written padded with zeros first.
    bool close(bool flush);

    // Position and duration in ms; a negative position means now (recording time since
    // open, pauses excluded). Returns the position used.
    qint64 addAnnotation(const QString& text, int positionMs, int durationMs);
    // At the current recording time; (false, 0) while no segment start is set.
    std::pair<bool, qint64> addAnnotationR(const QString& text);
    void pauseRecord();
    void continueRecord();
    void takeStartTime(qint64 msSinceEpoch);
    void resetStartTime();

    float getDurationSeconds() const;
    // Written into the header at once while no record is complete, else at the next open.
    void setPatientInfo(const PatientInfo& info);
    QString getPatientName() const;
    QString path() const;
    void setPath(const QString& path);
    bool isFileOpen() const;
    // Why the last open failed; empty after a successful one.
    QString errorString() const;

    // For a writer opened later with open(): what the next open writes.
    void setChannels(const QList<ChannelDim>& channels);
    void setChannelLabels(const QList<QString>& labels);
    void setChannelLabels(QSharedPointer<Montage> montage);
    void setChannelPhysicalDimensions(const QList<double>& ranges);
    void setChannelPhysicalDimensions(const QList<std::pair<double, double>>& ranges);
    void setInternalBuffSize(int samplesPerRecord, unsigned channelCount);
    // Writes the partial record and starts counting records from 0 again.
    void clearShift();

signals:
    void recordStarted(QString path);
    void recordDurationChanged(int seconds);
    void recordStopped(QString path);

private:
    void initialise(const QString& path, QList<ChannelDim> channels, int samplesPerRecord);
    void describeChannel(int index);
    void applyPatientInfo();
    // channel(c) gives the n samples of channel c.
    template<typename Channel>
    void append(int n, Channel channel);
    void writeRecord();
    void flushPartialRecord();
    qint64 elapsedMs() const;
    void resizeBuffer();

    bool fileOpen = false;
    QString filePath;
    PatientInfo patient;
    bool patientSet = false;
    QStringList labels;
    int handle = -1;
    int samplesPerRecord = 0;
    int fill = 0;
    int channelCount = 0;
    int recordsWritten = 0;
    // Records in the file, also those written by a flush; recordsWritten restarts at clearShift.
    int recordsInFile = 0;
    qint64 recordedBeforeSegment = 0;
    qint64 segmentStart = 0;
    qint64 lastAnnotationPosition = 0;
    // The current record as it came, channel after channel; the file layer stores it
    // negated.
    QList<float> record;
    bool bdf = false;
    QList<ChannelDim> channels;
    bool paused = false;
    // recordStarted was emitted and recordStopped is still owed.
    bool started = false;
    bool writeErrorReported = false;
    QString error;
};
