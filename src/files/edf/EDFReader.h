#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

#include "files/edf/EdfAnnotation.h"
#include "files/edf/EdfTypes.h"
#include "signal/values/PatientInfo.h"

class Montage;

// What fileInfo learns about a recording without keeping it open.
struct EDFInfo
{
    bool valid = false;
    QString path;
    QDateTime startDateTime;
    int channelCount = 0;
    float samplingRate = 0;
    float durationSeconds = 0;
    QString dimension;
};

// Reads one EDF, EDF+, BDF or BDF+ file through the handle layer: header, patient data,
// channel montage, annotations and the samples of one or all channels. Signal 0 stands
// for the whole file (rate, length, unit, prefilters). Every sample is returned negated,
// so files this program wrote read back with the sign they were recorded with.
class EDFReader : public QObject
{
    Q_OBJECT
public:
    EDFReader();
    explicit EDFReader(QString path, QObject* parent = nullptr);
    ~EDFReader() override;

    void setPath(QString path);
    QString getPath() const;

    // Opens once; a failed open is tried again on the next call. A file whose writer
    // never closed it opens with its complete records; the user is told on the console.
    bool open();
    bool isFileOpened() const;
    // False for a file its writer never closed (the program stopped while recording).
    bool wasClosedProperly() const;
    // What the user should know about the open file (never closed, cut short, longer
    // than its header declares, data records with damaged annotation lists, marked EDF+
    // without annotations), and the same of the annotation file it names (or that this is
    // missing or holds samples); empty when nothing.
    QString warning() const;
    // The data records (counted from 0) whose annotation lists are damaged.
    QList<qint64> damagedRecords() const { return damaged; }
    // Those of them that hold nothing but zero bytes: no samples were ever written there.
    QList<qint64> zeroedRecords() const { return zeroed; }
    // Why the last open failed, in words for the user, naming the format fault found;
    // empty while open.
    QString errorText() const;
    // Gives up the handle and the montage's channels; the reader never opens again.
    bool close();

    edf_hdr_struct edfHeader() const;
    PatientInfo patientInfo() const;
    QDateTime startDate() const;
    // Whole seconds, truncated.
    double getSeconds() const;
    qint64 lengthSamples() const;
    float samplingRate() const;
    int channelAmount() const;
    QString dimension() const;
    QMap<QString, float> getFilters() const;
    QSharedPointer<Montage> getFileMontage() const;

    // The range of channel i as this reader returns its samples (negated back from the
    // stored range), so a copy written from them keeps every value.
    std::pair<double, double> channelRange(int i) const;
    // The physical dimension of channel i as its header spells it ("uV", "mV" ...).
    QString channelDimension(int i) const;

    QString getChannelName(int i) const;
    QStringList getChannelNames() const;

    // count values; what lies past the end of the signal or cannot be read is 0.
    QList<double> getChannelData(unsigned channel, qint64 first, qint64 count);
    QList<float> getChannelDataFloat(unsigned channel, qint64 first, qint64 count);
    // 0, -1 when seeking or reading fails, -2 when not opened or the channel is unknown.
    int getChannelBuffData(unsigned channel, qint64 first, qint64 count, double* out);
    // The same in single precision; what lies past the end of the signal is 0.
    int getChannelBuffDataFloat(unsigned channel, qint64 first, qint64 count, float* out);
    // Channel i goes to out + i * count.
    int getBuffData(unsigned first, qint64 count, double* out);

    // Every annotation of the file in file order, one per text of its lists, then those of
    // its annotation file (the ones its data records had no room for).
    void getAnnotationList(QList<EdfAnnotation>& list) const;
    // Onset in ms -> text; equal onsets are kept one millisecond apart, in file order.
    QMap<qint64, QString> getAnnotations() const;

    QString infoFull() const;
    QString infoShort() const;

    static EDFInfo fileInfo(QString path);
    static QString timeToText(double seconds, bool withMilliseconds);

protected:
    bool internalOpen();
    bool takeCurrentAnnotations();
    // Appends the annotations of the annotation file the recording names, when it has one,
    // at their times on this file's clock: those the recording does not hold itself (the
    // file keeps what waited for a record, which may have reached it before a kill).
    void takeAsideAnnotations();

private:
    friend class EDFReaderDepo;

    void derivePatientInfo();
    void parsePrefilters();
    // Reads count samples from first on, negated, into out; the number read, or -1.
    template<typename Sample>
    qint64 readInto(unsigned channel, qint64 first, qint64 count, Sample* out);
    // count values, negated as read, zeros for what could not be read.
    template<typename Sample>
    QList<Sample> readList(unsigned channel, qint64 first, qint64 count);
    // For a reader the cache has dropped: only failures are left to serve, so the
    // bulky header copy and the annotation list go.
    void retire();

    QSharedPointer<Montage> montage;
    QDateTime m_startDate;
    int channelCount = 0;
    float m_samplingRate = 0;
    QString m_dimension;
    QList<EdfAnnotation> annotations;
    // Large (every possible signal); held on the heap and allocated at the first open.
    std::unique_ptr<edf_hdr_struct> header;
    QString path;
    PatientInfo patient;
    int handle = -1;
    double duration = 0;
    qint64 length = 0;
    bool opened = false;
    bool closed = false;
    bool unfinished = false;
    QList<qint64> damaged;
    // Those of them that hold only zero bytes.
    QList<qint64> zeroed;
    // What could not be read of the annotation file the recording names, or why none was;
    // empty when it read whole.
    QStringList asideNotices;
    // The annotation file the same stop left open as the recording (a kill while
    // recording): the recording's own notice speaks for both. Empty otherwise.
    QString asideStoppedWith;
    QMap<QString, float> prefilters;
};
