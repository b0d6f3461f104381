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
