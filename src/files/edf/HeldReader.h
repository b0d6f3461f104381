#pragma once

#include <QString>

class EDFReader;

// One owner key on the reader cache's reader of a path, opened at once and released when
// the holder goes. Every offline user of a recording (data providers, the TDF converter)
// reaches the cache only through this class.
class HeldReader
{
public:
    HeldReader() = default;
    // Asks the cache for the path's reader under key and opens it; a reader that does not
    // open is released at once and the holder stays empty.
    HeldReader(const QString& path, const QString& key);
    ~HeldReader();

    HeldReader(HeldReader&& other) noexcept;
    HeldReader& operator=(HeldReader&& other) noexcept;
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;

    // The open reader; null when nothing is held.
    EDFReader* get() const { return reader; }
    EDFReader* operator->() const { return reader; }
    explicit operator bool() const { return reader != nullptr; }
    QString path() const { return filePath; }

    void release();

private:
    QString filePath;
    QString ownerKey;
    EDFReader* reader = nullptr;
};
