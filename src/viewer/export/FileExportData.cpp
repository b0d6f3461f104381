/*
 * Gathers from one EDF or BDF file what is needed to decide where its real samples end. Read takes
 * the counts from the header, searches the file's tail for stored zeros and looks up the Duration
 * in the description beside it. The results stay as plain fields, so samplesEndSeconds can decide
 * later without opening the file again. A lookup that fails leaves a negative value or 0, which
 * samplesEndSeconds takes as unknown.
 */
#include "viewer/export/FileExportData.h"

#include "core/files/FileUtilities.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "frame/experiment/ExperimentInfo.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

FileExportData* FileExportData::Read(const QString& path, QObject* parent)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, ReaderKey);
    // The rate is divided by further down, and a file without channels has no first signal to take
    // the record length from.
    if (!reader->open() || reader->channelAmount() <= 0 || reader->getSeconds() <= 0
        || reader->samplingRate() <= 0)
        return nullptr;
    auto* data = new FileExportData(parent);
    data->path = path;
    data->name = FileUtilities::filename(path, false);
    data->durationSeconds = reader->getSeconds();
    data->samplingRate = reader->samplingRate();
    data->channelNames = reader->getChannelNames();
    // Large: every signal the format allows.
    const auto header = std::make_unique<edf_hdr_struct>(reader->edfHeader());
    const edf_hdr_signal& first = header->signal_info[0];
    if (header->record_duration > 0 && first.samples_per_record > 0) {
        data->dataRecordSeconds = double(header->record_duration) / EDFH_TICKS_PER_SECOND;
        // With data records of 1 s and 250 samples, 2500 samples give 2500 * 1 / 250 = 10 s.
        data->heldSeconds = double(reader->lengthSamples()) * data->dataRecordSeconds
                            / first.samples_per_record;
        const qint64 zerosFrom = zeroTailStart(*reader, *header);
        if (zerosFrom >= 0)
            data->zerosFromSeconds = double(zerosFrom) / data->samplingRate;
    }
    data->describedSeconds = describedDuration(path);
    return data;
}

qint64 FileExportData::zeroTailStart(EDFReader& reader, const edf_hdr_struct& header)
{
    const qint64 length = reader.lengthSamples();
    const qint64 tail = std::min<qint64>(length, qint64(std::ceil(ZeroTailSeconds
                                                                  * reader.samplingRate())));
    qint64 start = length - tail;
    // Can only move later from here, so the channel whose zeros begin last decides. If the whole
    // tail is zero in every channel, the result is the start of the tail, even when the zeros
    // began earlier.
    qint64 zerosFrom = start;
    for (int c = 0; c < reader.channelAmount() && c < header.data_signals; ++c) {
        const edf_hdr_signal& signal = header.signal_info[c];
        // What the writer's 0 reads back as: within half a step of the stored scale.
        const double step = (signal.phys_max - signal.phys_min)
                            / std::max(1, signal.dig_max - signal.dig_min);
        const QList<double> values = reader.getChannelData(unsigned(c), start, tail);
        if (values.size() != tail)
            return -1;
        qint64 i = tail;
        // A 16-bit signal over -3276.8 to 3276.7 has a step of 0.1, so values up to 0.05 either
        // way count as zero. The factor absorbs rounding at exactly half a step.
        while (i > 0 && std::abs(values[i - 1]) <= step / 2 * (1 + 1e-6))
            --i;
        zerosFrom = std::max(zerosFrom, start + i);
    }
    return zerosFrom;
}

double FileExportData::describedDuration(const QString& path)
{
    const QFileInfo file(path);
    // A record folder holds its one description; a folder of many is no record's.
    const QFileInfoList descriptions = QDir(file.absolutePath())
                                           .entryInfoList({QStringLiteral("*.")
                                                           + ExperimentInfo::Extension},
                                                          QDir::Files);
    if (descriptions.size() != 1)
        return 0;
    ExperimentInfo info(descriptions.first().absoluteFilePath());
    info.reload();
    // The file itself or the one it accompanies ("A.bdf", "A-acc.bdf" beside "A.edf").
    const QString base = file.completeBaseName();
    for (const QString& named : info.recordFiles()) {
        const QString namedBase = QFileInfo(named).completeBaseName();
        if (base == namedBase || base == namedBase + QStringLiteral("-acc"))
            return std::max(0.0, info.getDuration());
    }
    return 0;
}

double FileExportData::samplesEndSeconds(double recordSeconds) const
{
    const double held = heldSeconds < 0 ? durationSeconds : heldSeconds;
    const double duration = recordSeconds > 0 ? recordSeconds : describedSeconds;
    // The Duration is kept to the millisecond: a sample less than half of one past it is
    // still the record's.
    const double kept = duration + 0.0005 + 1e-9;
    if (!(duration > 0) || kept >= held)
        return held;
    // With 1 s data records, 11 s held and a Duration of 10.4 s, the 0.6 s left over is filling
    // and the end is 10.4.
    if (held - duration < dataRecordSeconds)
        return duration;
    // Half a sample of rounding either way.
    const double halfSample = samplingRate > 0 ? 0.5 / samplingRate : 0;
    // With 71 s held and a Duration of 10.4 s, the end is 10.4 only if the zeros begin there or
    // earlier; zeros from 12 s on leave samples between, and all 71 s stay.
    if (zerosFromSeconds >= 0 && zerosFromSeconds <= duration + halfSample)
        return duration;
    return held;
}
