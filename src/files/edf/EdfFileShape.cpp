#include "files/edf/EdfFileShape.h"

#include "files/edf/EdfHandleBlock.h"
#include "files/edf/EdfHeader.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {
constexpr std::int64_t MainHeaderBytes = 256;

// The version fields the check takes for EDF and BDF; a shorter start of one counts.
bool beginsAsHeader(const char* bytes, std::size_t count)
{
    static const char edf[] = "0       ";
    static const char bdf[] = "\xff" "BIOSEMI";
    const std::size_t compared = std::min<std::size_t>(count, 8);
    return std::memcmp(bytes, edf, compared) == 0 || std::memcmp(bytes, bdf, compared) == 0;
}

// A number field of the header as its text gives it; -1 when it is no number.
qint64 headerNumber(std::FILE* stream, long offset, int width)
{
    char field[16] = {};
    if (width >= int(sizeof field) || std::fseek(stream, offset, SEEK_SET) != 0
        || std::fread(field, 1, std::size_t(width), stream) != std::size_t(width))
        return -1;
    bool ok = false;
    const qint64 value = QByteArray(field, width).trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

// Header and data records as the fields count them, the signal headers' own checks
// aside: what any writer of the format promised the file would hold.
qint64 declaredBytesOf(std::FILE* stream, bool bdf)
{
    // Far more signals than a file holds, so the sum below cannot overflow.
    constexpr qint64 MaxSignals = 4096;
    const qint64 headerBytes = headerNumber(stream, 184, 8);
    const qint64 records = headerNumber(stream, 236, 8);
    const qint64 signalCount = headerNumber(stream, 252, 4);
    if (headerBytes < MainHeaderBytes || records < 1 || signalCount < 1
        || signalCount > MaxSignals)
        return -1;
    qint64 samples = 0;
    for (qint64 i = 0; i < signalCount; ++i) {
        const qint64 count =
            headerNumber(stream, long(MainHeaderBytes + signalCount * 216 + i * 8), 8);
        if (count < 0 || count > (qint64(1) << 31))
            return -1;
        samples += count;
    }
    const qint64 recordBytes = samples * (bdf ? 3 : 2);
    if (recordBytes > 0 && records > (qint64(1) << 62) / recordBytes)
        return -1;
    return headerBytes + records * recordBytes;
}
}

EdfFileShape EdfFileShape::Of(const QString& path)
{
    EdfFileShape shape;
    std::FILE* stream = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!stream)
        return shape;
    char start[8] = {};
    const std::size_t got = std::fread(start, 1, sizeof start, stream);
    std::int64_t size = -1;
    if (fseeko(stream, 0, SEEK_END) == 0)
        size = ftello(stream);
    shape.begun = size >= 0 && beginsAsHeader(start, got);
    shape.fileBytes = size;
    if (shape.begun)
        shape.declaredBytes = declaredBytesOf(stream, got > 0 && start[0] == '\xff');

    edf_handle_block block;
    block.stream = stream;
    shape.readable = edfCheckHeader(block) == EDFH_OK;
    std::fclose(stream);
    block.stream = nullptr;
    if (!shape.begun)
        return shape;

    shape.declaredRecords = block.records_declared;
    // The main header read as far as the record count: only the signal headers may be
    // missing yet.
    const bool headerCut = block.records_declared != 0 && block.header_bytes > 0
                           && size < block.header_bytes;
    shape.unfinished = size < MainHeaderBytes || block.unfinished || headerCut;
    if (block.record_size > 0 && block.header_bytes > 0 && size >= block.header_bytes)
        shape.completeRecords = (size - block.header_bytes) / block.record_size;
    return shape;
}
