#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <memory>

// Zip archives over minizip, the one zip engine of the process: the workbook writer
// packs its files with the same library, so no second copy of its symbols may be
// linked beside it.

// Reads an archive held in memory, entry by entry.
class ZipReader
{
public:
    struct Entry
    {
        QString name;
        // As the archive states it; what is read is what counts.
        qint64 size = 0;
        bool isDirectory = false;
        bool isSymbolicLink = false;
    };

    explicit ZipReader(QByteArray archive);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool isOpen() const;
    // Move to the first or the next entry; false at the end or on a damaged directory.
    bool first();
    bool next();
    Entry current() const;
    // The current entry's bytes, at most maxBytes + 1 of them, so that a caller can tell
    // an entry larger than its limit. False when the entry cannot be inflated whole.
    bool readCurrent(QByteArray* bytes, qint64 maxBytes);
    // The directory could not be walked to its end.
    bool hasError() const { return failed; }

private:
    struct Memory;
    std::unique_ptr<Memory> memory;
    void* handle = nullptr;
    bool failed = false;
};

// Writes an archive beside its target and puts it in place only when close() succeeds,
// so a failed export leaves no half-written archive and keeps an older one.
class ZipWriter
{
    Q_DECLARE_TR_FUNCTIONS(ZipWriter)

public:
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool isOpen() const { return handle != nullptr; }
    // Adds a file's bytes under the name (UTF-8, "/" between folders).
    bool addFile(const QString& nameInArchive, const QString& sourcePath);
    // A Unix mode (type and permission bits, e.g. 0100644) other than 0 is stored with
    // the entry.
    bool addData(const QString& nameInArchive, const QByteArray& data, quint32 unixMode = 0);
    bool close();
    QString errorString() const { return error; }

private:
    bool openEntry(const QString& nameInArchive, const QString& sourcePath, quint32 unixMode);
    bool fail(const QString& reason);

    QString target;
    QString partial;
    void* handle = nullptr;
    QString error;
};
