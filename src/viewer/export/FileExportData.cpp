#include "viewer/export/FileExportData.h"

#include "core/files/FileUtilities.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"

#include <QFileInfo>

#include <memory>

FileExportData* FileExportData::Read(const QString& path, QObject* parent)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, ReaderKey);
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
        data->heldSeconds = double(reader->lengthSamples()) * data->dataRecordSeconds
                            / first.samples_per_record;
    }
    return data;
}

double FileExportData::samplesEndSeconds(double recordSeconds) const
{
    const double held = heldSeconds < 0 ? durationSeconds : heldSeconds;
    // The Duration is kept to the millisecond: a sample less than half of one past it is
    // still the record's.
    const double kept = recordSeconds + 0.0005 + 1e-9;
    if (recordSeconds > 0 && kept < held && held - recordSeconds < dataRecordSeconds)
        return recordSeconds;
    return held;
}
