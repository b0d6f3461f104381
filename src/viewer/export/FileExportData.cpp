#include "viewer/export/FileExportData.h"

#include "core/files/FileUtilities.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"

#include <QFileInfo>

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
    return data;
}
