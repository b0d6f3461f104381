#include "files/edf/RecordingPass.h"

#include "files/edf/EDFReader.h"

#include <memory>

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
    if (!(rate >= 1.0f))
        return refuse(QStringLiteral("sampling rate %1 Hz is below 1 Hz").arg(double(rate)));
    // The header copy is large; it is taken once per pass.
    const auto header = std::make_unique<edf_hdr_struct>(reader->edfHeader());
    for (int c = 1; c < channels; ++c) {
        if (header->signal_info[c].samples_per_record != header->signal_info[0].samples_per_record)
            return refuse(QStringLiteral("signal %1 has another sampling rate than signal 0")
                              .arg(c));
    }
    return int(rate);
}

bool run(EDFReader* reader, double gain, const std::function<bool(QList<QList<float>>&)>& take)
{
    const int step = blockSize(reader);
    if (step <= 0)
        return false;
    const int channels = reader->channelAmount();
    const qint64 length = reader->lengthSamples();
    QList<QList<float>> block(channels, QList<float>(step, 0.0f));
    for (qint64 start = 0; start < length; start += step) {
        for (int c = 0; c < channels; ++c) {
            const QList<double> samples = reader->getChannelData(unsigned(c), start, step);
            QList<float>& target = block[c];
            target.resize(step);
            for (int i = 0; i < step; ++i)
                target[i] = float(samples[i] * gain);
        }
        if (!take(block))
            return false;
    }
    return true;
}

} // namespace RecordingPass
