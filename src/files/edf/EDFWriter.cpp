#include "files/edf/EDFWriter.h"

#include "core/files/FileUtilities.h"
#include "files/edf/EdfHandleLayer.h"
#include "signal/channels/Montage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int AnnotationSignals = 2;
constexpr int DigitalMinimum = -32768;
constexpr int DigitalMaximum = 32767;
constexpr double BdfLeastMinimum = -65536;
constexpr double BdfLeastMaximum = 65535;
constexpr int LabelBytes = 15;
// Onsets and durations go to the file layer in units of 100 microseconds.
constexpr qint64 LayerUnitsPerMs = 10;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// At most maxBytes of the text's UTF-8 form, never splitting a character.
QByteArray utf8Prefix(const QString& text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    int cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

QByteArray prefilterText(const QMap<QString, float>& prefilter)
{
    if (prefilter.isEmpty())
        return QByteArrayLiteral("0");
    QString text;
    for (auto it = prefilter.cbegin(); it != prefilter.cend(); ++it)
        text += it.key() + QLatin1Char(':') + QString::number(double(it.value()), 'f', 1)
                + QStringLiteral("Hz ");
    return text.toLatin1();
}

}

EDFWriter::EDFWriter() : QObject(nullptr) {}

EDFWriter::EDFWriter(const QString& path, QList<ChannelDim> channelList, int perRecord)
    : QObject(nullptr)
{
    initialise(path, std::move(channelList), perRecord);
}

EDFWriter::EDFWriter(const QString& path, QList<QString> labelList, int perRecord,
                     QMap<QString, float> prefilter, QList<double> ranges)
    : QObject(nullptr)
{
    QList<ChannelDim> channelList;
    for (const QString& label : labelList) {
        ChannelDim channel;
        channel.label = label;
        channel.physicalMinimum = -2000;
        channel.physicalMaximum = 2000;
        channel.unit = QStringLiteral("uV");
        channel.prefilter = prefilter;
        channelList.append(channel);
    }
    for (int i = 0; i < ranges.size() && i < channelList.size(); ++i) {
        channelList[i].physicalMinimum = -ranges[i];
        channelList[i].physicalMaximum = ranges[i];
    }
    initialise(path, std::move(channelList), perRecord);
}

EDFWriter::~EDFWriter()
{
    if (fileOpen || handle >= 0) {
        // Whoever destroys the writer is not listening for its stop any more.
        const QSignalBlocker blocker(this);
        close(true);
    }
}

void EDFWriter::initialise(const QString& path, QList<ChannelDim> channelList, int perRecord)
{
    filePath = path;
    channels = std::move(channelList);
    channelCount = int(channels.size());
    labels.clear();
    for (const ChannelDim& channel : std::as_const(channels))
        labels.append(channel.label);
    samplesPerRecord = perRecord;
    resizeBuffer();
    open();
}

void EDFWriter::resizeBuffer()
{
    record.resize(qsizetype(std::max(samplesPerRecord, 0)) * std::max(channelCount, 0));
    record.fill(0.0f);
}

bool EDFWriter::open()
{
    if (fileOpen) {
        qDebug() << "EDFWriter: already open" << filePath;
        return false;
    }
    error.clear();
    bdf = filePath.endsWith(QLatin1String(".bdf"), Qt::CaseInsensitive);
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    FileUtilities::createIfNotExists(QFileInfo(absolute).absolutePath());
    {
        QFile file(filePath);
        if (filePath.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error = tr("Cannot create the file %1: %2").arg(filePath, file.errorString());
            qDebug() << "EDFWriter:" << error;
            return false;
        }
        segmentStart = nowMs();
        paused = false;
        started = true;
        emit recordStarted(filePath);
    }
    handle = edfh_open_write(QFile::encodeName(filePath).constData(),
                             bdf ? EDFH_FILETYPE_BDFPLUS : EDFH_FILETYPE_EDFPLUS, channelCount);
    if (handle < 0) {
        error = tr("Cannot open the file %1: %2")
                    .arg(filePath, QCoreApplication::translate("EdfHandleLayer",
                                                            edfh_error_text(handle)));
        qDebug() << "EDFWriter:" << error;
        handle = -1;
        return false;
    }
    edfh_set_annotation_signals(handle, AnnotationSignals);
    fileOpen = true;
    fill = 0;
    recordsWritten = 0;
    recordsInFile = 0;
    writeErrorReported = false;
    resizeBuffer();
    for (int i = 0; i < channelCount; ++i)
        describeChannel(i);
    if (patientSet)
        applyPatientInfo();
    emit recordStarted(filePath);
    return true;
}

void EDFWriter::describeChannel(int i)
{
    const ChannelDim channel = i < channels.size() ? channels[i] : ChannelDim();
    const QString label = i < labels.size() ? labels[i] : channel.label;
    edfh_set_label(handle, i, utf8Prefix(label, LabelBytes).constData());
    edfh_set_prefilter(handle, i, prefilterText(channel.prefilter).constData());
    edfh_set_unit(handle, i, channel.unit.toUtf8().constData());
    double minimum = channel.physicalMinimum;
    double maximum = channel.physicalMaximum;
    if (bdf) {
        minimum = std::min(minimum, BdfLeastMinimum);
        maximum = std::max(maximum, BdfLeastMaximum);
    }
    edfh_set_physical_min(handle, i, minimum);
    edfh_set_physical_max(handle, i, maximum);
    edfh_set_digital_min(handle, i, DigitalMinimum);
    edfh_set_digital_max(handle, i, DigitalMaximum);
    edfh_set_samples_per_record(handle, i, samplesPerRecord);
}

void EDFWriter::applyPatientInfo()
{
    // The layer refuses values outside its ranges; the header then keeps its defaults.
    edfh_set_equipment(handle, patient.equipment.toLocal8Bit().constData());
    edfh_set_start_datetime(handle, patient.startYear, patient.startMonth, patient.startDay,
                            patient.startHour, patient.startMinute, patient.startSecond);
    edfh_set_patient_name(handle, patient.patientName.toLocal8Bit().constData());
    edfh_set_patient_code(handle, patient.patientCode.toLocal8Bit().constData());
    edfh_set_patient_additional(handle, patient.patientAdditional.toLocal8Bit().constData());
    edfh_set_birthdate(handle, patient.birthYear, patient.birthMonth, patient.birthDay);
    edfh_set_sex(handle, patient.sex);
    edfh_set_recording_additional(handle, patient.recordingAdditional.toLocal8Bit().constData());
    edfh_set_admincode(handle, patient.adminCode.toLocal8Bit().constData());
}

void EDFWriter::writeData(const QList<QList<float>>& block)
{
    if (block.size() != channelCount) {
        qDebug() << "EDFWriter: Wrong number of channels provided -" << block.size()
                 << ", should be" << channelCount;
        return;
    }
    if (block.isEmpty())
        return;
    const qsizetype n = block.first().size();
    for (int c = 1; c < block.size(); ++c) {
        if (block[c].size() != n) {
            qDebug() << "EDFWriter: non homogenous data on channel" << c << ", it has length"
                     << block[c].size() << ", should be" << n;
            return;
        }
    }
    append(int(n), [&block](int c) { return block[c].constData(); });
}

void EDFWriter::writeData(const QList<float>& samples)
{
    if (channelCount <= 0 || samples.size() % channelCount != 0) {
        qDebug() << "EDFWriter: sample count" << samples.size() << "does not divide into"
                 << channelCount << "channels";
        return;
    }
    writeData(int(samples.size() / channelCount), samples.constData());
}

void EDFWriter::writeData(int n, const float* samples)
{
    if (n <= 0 || !samples)
        return;
    append(n, [samples, n](int c) { return samples + qsizetype(c) * n; });
}

template<typename Channel>
void EDFWriter::append(int n, Channel channel)
{
    if (samplesPerRecord <= 0 || channelCount <= 0)
        return;
    // A block may complete any number of records (the GUI thread may have stalled).
    int done = 0;
    while (done < n) {
        const int take = std::min(samplesPerRecord - fill, n - done);
        for (int c = 0; c < channelCount; ++c) {
            const float* from = channel(c) + done;
            std::copy(from, from + take, record.data() + qsizetype(c) * samplesPerRecord + fill);
        }
        fill += take;
        done += take;
        if (fill == samplesPerRecord) {
            writeRecord();
            fill = 0;
            ++recordsWritten;
            emit recordDurationChanged(recordsWritten);
        }
    }
}

void EDFWriter::writeRecord()
{
    for (int c = 0; c < channelCount; ++c) {
        const int result = edfh_write_physical_float(
            handle, record.constData() + qsizetype(c) * samplesPerRecord, EDF_STORED_SIGN);
        if (result != EDFH_OK && !writeErrorReported) {
            writeErrorReported = true;
            qDebug() << "EDFWriter: cannot write to" << filePath << "-"
                     << edfh_error_text(result);
        }
    }
    ++recordsInFile;
}

void EDFWriter::flushPartialRecord()
{
    // A file needs at least one record; after that, only buffered samples are worth a record.
    if (fill == 0 && recordsInFile > 0)
        return;
    for (int c = 0; c < channelCount; ++c) {
        float* channel = record.data() + qsizetype(c) * samplesPerRecord;
        std::fill(channel + fill, channel + samplesPerRecord, 0.0f);
    }
    writeRecord();
}

bool EDFWriter::close(bool flush)
{
    if (fileOpen && flush && samplesPerRecord > 0 && channelCount > 0)
        flushPartialRecord();
    fileOpen = false;
    const int result = handle >= 0 ? edfh_close(handle) : EDFH_ERR_GENERIC;
    handle = -1;
    if (started) {
        started = false;
        emit recordStopped(filePath);
    }
    return result == EDFH_OK;
}

qint64 EDFWriter::elapsedMs() const
{
    if (paused || segmentStart == 0)
        return recordedBeforeSegment;
    return recordedBeforeSegment + (nowMs() - segmentStart);
}

qint64 EDFWriter::addAnnotation(const QString& text, int positionMs, int durationMs)
{
    const qint64 position = positionMs < 0 ? elapsedMs() : positionMs;
    const qint64 duration = durationMs >= 0 ? durationMs : 0;
    // Stored until close; the layer reports annotations that find no room in the file.
    edfh_write_annotation(handle, position * LayerUnitsPerMs, duration * LayerUnitsPerMs,
                          text.toUtf8().constData());
    return position;
}

std::pair<bool, qint64> EDFWriter::addAnnotationR(const QString& text)
{
    if (segmentStart == 0)
        return {false, 0};
    lastAnnotationPosition = elapsedMs();
    const bool stored = edfh_write_annotation(handle, lastAnnotationPosition * LayerUnitsPerMs, 1,
                                              text.toLocal8Bit().constData())
                        == EDFH_OK;
    return {stored, lastAnnotationPosition};
}

void EDFWriter::pauseRecord()
{
    if (paused || segmentStart == 0)
        return;
    recordedBeforeSegment += nowMs() - segmentStart;
    paused = true;
}

void EDFWriter::continueRecord()
{
    segmentStart = nowMs();
    paused = false;
}

void EDFWriter::takeStartTime(qint64 msSinceEpoch)
{
    segmentStart = msSinceEpoch;
    paused = false;
}

void EDFWriter::resetStartTime()
{
    segmentStart = 0;
}

float EDFWriter::getDurationSeconds() const
{
    return float(recordsWritten);
}

void EDFWriter::setPatientInfo(const PatientInfo& info)
{
    patient = info;
    patientSet = true;
    if (fileOpen)
        applyPatientInfo();
}

QString EDFWriter::getPatientName() const
{
    return patient.patientName;
}

QString EDFWriter::path() const
{
    return filePath;
}

void EDFWriter::setPath(const QString& path)
{
    filePath = path;
}

bool EDFWriter::isFileOpen() const
{
    return fileOpen;
}

QString EDFWriter::errorString() const
{
    return error;
}

void EDFWriter::setChannels(const QList<ChannelDim>& channelList)
{
    channels = channelList;
    labels.clear();
    for (const ChannelDim& channel : channelList)
        labels.append(channel.label);
}

void EDFWriter::setChannelLabels(const QList<QString>& labelList)
{
    labels = labelList;
}

void EDFWriter::setChannelLabels(QSharedPointer<Montage> montage)
{
    QStringList names;
    if (montage) {
        for (int i = 0; i < montage->size(); ++i)
            names.append((*montage)[i] ? (*montage)[i]->getName() : QString());
    }
    labels = names;
}

void EDFWriter::setChannelPhysicalDimensions(const QList<double>& ranges)
{
    while (channels.size() < ranges.size())
        channels.append(ChannelDim());
    for (int i = 0; i < ranges.size(); ++i) {
        channels[i].physicalMinimum = -ranges[i];
        channels[i].physicalMaximum = ranges[i];
    }
}

void EDFWriter::setChannelPhysicalDimensions(const QList<std::pair<double, double>>& ranges)
{
    while (channels.size() < ranges.size())
        channels.append(ChannelDim());
    for (int i = 0; i < ranges.size(); ++i) {
        channels[i].physicalMinimum = ranges[i].first;
        channels[i].physicalMaximum = ranges[i].second;
    }
}

void EDFWriter::setInternalBuffSize(int perRecord, unsigned count)
{
    samplesPerRecord = perRecord;
    channelCount = int(count);
    record.resize(qsizetype(std::max(perRecord, 0)) * channelCount, 0.0f);
}

void EDFWriter::clearShift()
{
    if (fileOpen && samplesPerRecord > 0 && channelCount > 0)
        flushPartialRecord();
    fill = 0;
    recordsWritten = 0;
}
