#include "files/edf/HeldReader.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"

#include <utility>

HeldReader::HeldReader(const QString& path, const QString& key)
{
    EDFReaderDepo* depo = EDFReaderDepo::Instance();
    EDFReader* candidate = depo->reader(path, key);
    if (!candidate || !candidate->open()) {
        depo->close(path, key);
        return;
    }
    filePath = path;
    ownerKey = key;
    reader = candidate;
}

HeldReader::~HeldReader()
{
    release();
}

HeldReader::HeldReader(HeldReader&& other) noexcept
    : filePath(std::move(other.filePath)), ownerKey(std::move(other.ownerKey)),
      reader(std::exchange(other.reader, nullptr))
{
}

HeldReader& HeldReader::operator=(HeldReader&& other) noexcept
{
    if (this != &other) {
        release();
        filePath = std::move(other.filePath);
        ownerKey = std::move(other.ownerKey);
        reader = std::exchange(other.reader, nullptr);
    }
    return *this;
}

void HeldReader::release()
{
    if (!reader)
        return;
    reader = nullptr;
    EDFReaderDepo::Instance()->close(filePath, ownerKey);
    filePath.clear();
    ownerKey.clear();
}
