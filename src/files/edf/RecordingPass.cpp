/*
 * Walks an open recording block by block and carries its channel descriptions, patient data and
 * annotations over to a copy. run takes its step from blockSize, so a recording refused there
 * yields no block at all. Around it, channels describes the signals, prepareCopy sizes the
 * writer's annotation room and must come before the first block, and copyAnnotations hands over
 * the annotations themselves. Nothing is kept here between calls; what is needed is read from the
 * reader anew.
 */
#include "files/edf/RecordingPass.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfTal.h"

#include <QDebug>
#include <QMap>

#include <climits>
#include <cmath>
#include <memory>
#include <tuple>

namespace {

// Annotation times of the reader count in units of 100 ns: 10000 make a millisecond, 10 a
// microsecond.
constexpr double TicksPerMs = 10000.0;

}

namespace RecordingPass {

int blockSize(EDFReader* reader, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return 0;
    };
    if (!reader || !reader->isFileOpened())
        return refuse(QStringLiteral("the recording is not open"));
    const int channels = reader->channelAmount();
    if (channels <= 0)
        return refuse(QStringLiteral("the recording has no data signals"));
    const float rate = reader->samplingRate();
    // Written as a negation so that a NaN rate is refused too.
    if (!(rate >= 1.0f))
        return refuse(QStringLiteral("sampling rate %1 Hz is below 1 Hz").arg(double(rate)));
    // The header copy is large; it is taken once per pass.
    const auto header = std::make_unique<edf_hdr_struct>(reader->edfHeader());
    for (int c = 1; c < channels; ++c) {
        if (header->signal_info[c].samples_per_record != header->signal_info[0].samples_per_record)
            return refuse(QStringLiteral("signal %1 has another sampling rate than signal 0")
                              .arg(c));
    }
    // Blocks of a truncated rate would end a copy with padding the recording never had.
    if (rate != std::floor(rate))
        return header->signal_info[0].samples_per_record;
    // Only whole rates get here, so a block is one second: 250 Hz gives 250. A rate of 199.8 Hz
    // with 999 samples per record has already returned 999.
    return int(rate);
}

bool run(EDFReader* reader, double gain, const std::function<bool(QList<QList<float>>&)>& take)
{
    const int step = blockSize(reader);
    if (step <= 0)
        return false;
    const int channels = reader->channelAmount();
    const qint64 length = reader->lengthSamples();
    // One buffer serves the whole pass, so take must copy what it wants to keep.
    QList<QList<float>> block(channels, QList<float>(step, 0.0f));
    // With 1100 samples and a step of 250 the blocks start at 0, 250, 500, 750 and 1000. The last
    // has 100 recorded samples; getChannelData must still supply all 250 values, because the inner
    // loop reads step of them.
    for (qint64 start = 0; start < length; start += step) {
        for (int c = 0; c < channels; ++c) {
            const QList<double> samples = reader->getChannelData(unsigned(c), start, step);
            QList<float>& target = block[c];
            // take may have resized this list in the previous round.
            target.resize(step);
            for (int i = 0; i < step; ++i)
                target[i] = float(samples[i] * gain);
        }
        if (!take(block))
            return false;
    }
    return true;
}

QList<ChannelDim> channels(EDFReader* reader)
{
    QList<ChannelDim> list;
    if (!reader)
        return list;
    const auto header = std::make_unique<edf_hdr_struct>(reader->edfHeader());
    const QMap<QString, float> prefilter = reader->getFilters();
    for (int c = 0; c < reader->channelAmount(); ++c) {
        const edf_hdr_signal& signal = header->signal_info[c];
        ChannelDim channel;
        channel.label = reader->getChannelName(c).trimmed();
        std::tie(channel.physicalMinimum, channel.physicalMaximum) = reader->channelRange(c);
        // The unit may fill its array without a closing zero, hence the bounded length.
        channel.unit =
            QString::fromUtf8(signal.unit, qsizetype(qstrnlen(signal.unit, sizeof signal.unit)))
                .trimmed();
        channel.prefilter = prefilter;
        list.append(channel);
    }
    return list;
}

void prepareCopy(EDFReader* reader, EDFWriter& writer)
{
    if (!reader)
        return;
    writer.setPatientInfo(reader->patientInfo());
    QList<EdfAnnotation> annotations;
    reader->getAnnotationList(annotations);
    // Room for the busiest second's lists, so every annotation goes into the record of its
    // onset as in the recording.
    QMap<qint64, qint64> bytesPerSecond;
    qint64 busiest = 0;
    for (const EdfAnnotation& annotation : std::as_const(annotations)) {
        const QByteArray text = annotation.text.toUtf8();
        // Ticks to microseconds; a negative onset is counted in second 0.
        const std::int64_t onset = std::max<std::int64_t>(0, annotation.onset / 10);
        const std::int64_t duration = annotation.duration > 0 ? annotation.duration / 10 : 0;
        // The start's part of a second may add its digits to the onset.
        const qint64 bytes = qint64(edfAnnotationTal(onset, duration, text.constData(),
                                                     std::size_t(text.size()), 0)
                                        .size())
                             + 8;
        qint64& second = bytesPerSecond[onset / 1000000];
        second += bytes;
        busiest = std::max(busiest, second);
    }
    // With the record's time-keeping list and the byte that closes the list.
    const qint64 room = busiest + 32;
    // The cap is applied in 64 bits, before the value is narrowed to int.
    if (room > EDFWriter::AnnotationRoomPerSecond)
        writer.setAnnotationRoom(int(std::min<qint64>(room, EDFH_MAX_ANNOTATION_ROOM)));
}

bool copyAnnotations(EDFReader* reader, EDFWriter& writer)
{
    if (!reader)
        return false;
    bool all = true;
    QList<EdfAnnotation> annotations;
    reader->getAnnotationList(annotations);
    for (const EdfAnnotation& annotation : std::as_const(annotations)) {
        // Rounded to the nearest millisecond: 12345678 ticks are 1234.5678 ms and become 1235.
        const double onsetMs = std::round(double(annotation.onset) / TicksPerMs);
        const double durationMs =
            annotation.duration > 0 ? std::round(double(annotation.duration) / TicksPerMs) : 0.0;
        // Compared as doubles, since casting a value beyond int's range is undefined; INT_MAX
        // milliseconds are about 24.8 days. A dropped annotation does not stop the ones after it.
        if (onsetMs < 0 || onsetMs > INT_MAX || durationMs > INT_MAX) {
            qDebug().noquote() << "RecordingPass: annotation out of range dropped"
                               << annotation.text;
            all = false;
            continue;
        }
        writer.addAnnotation(annotation.text, int(onsetMs), int(durationMs));
    }
    return all;
}

} // namespace RecordingPass
