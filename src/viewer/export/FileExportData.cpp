#include "viewer/export/FileExportData.h"

#include "core/files/FileUtilities.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"

#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cmath>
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
    data->heldSeconds = HeldSeconds(*reader);
    const QMap<qint64, QString> marks = reader->getAnnotations();
    if (!marks.isEmpty())
        data->lastMarkSeconds = double(marks.lastKey()) / 1000.0;
    return data;
}

double FileExportData::endSeconds() const
{
    return std::max(heldSeconds < 0 ? durationSeconds : heldSeconds, lastMarkSeconds);
}

double FileExportData::HeldSeconds(EDFReader& reader)
{
    const auto header = std::make_unique<edf_hdr_struct>(reader.edfHeader());
    double held = 0;
    for (int c = 0; c < reader.channelAmount() && c < header->data_signals; ++c) {
        const edf_hdr_signal& signal = header->signal_info[c];
        const qint64 perRecord = signal.samples_per_record;
        const qint64 total = signal.samples_in_file;
        if (perRecord <= 0 || total <= 0 || header->record_duration <= 0)
            continue;
        const double rate = double(perRecord) * double(EDFH_TICKS_PER_SECOND)
                            / double(header->record_duration);
        // A stored zero reads back within half a step of the digital scale.
        const double halfStep = std::abs(signal.phys_max - signal.phys_min)
                                / std::max(1.0, double(signal.dig_max) - signal.dig_min) / 2;
        const qint64 first = total - std::min(total, perRecord);
        const QList<double> last = reader.getChannelData(unsigned(c), first, total - first);
        qint64 end = first;
        for (qint64 i = last.size(); i > 0; --i) {
            if (std::abs(last[i - 1]) > halfStep * (1 + 1e-9)) {
                end = first + i;
                break;
            }
        }
        held = std::max(held, double(end) / rate);
    }
    return held;
}
