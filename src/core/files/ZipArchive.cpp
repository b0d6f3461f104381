/*
 * Reads zip archives from memory and writes them to disk, both through minizip. The reader gives
 * minizip file callbacks that work on a byte array, then moves through the entries with first()
 * and next(); current() and readCurrent() act on the entry reached. The writer streams entries
 * into a ".part" file, and close() renames that file to the target. The first failure is
 * remembered, and close() then discards the partial file instead of publishing it.
 */
#include "core/files/ZipArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace {

constexpr int ChunkBytes = 256 * 1024;
// The general-purpose flag that marks entry names as UTF-8.
constexpr uLong Utf8Names = 1u << 11;
// The high byte of an entry's "made by" version names the system whose attributes the entry
// carries.
constexpr int UnixHost = 3;
constexpr uLong FileTypeMask = 0170000;
constexpr uLong SymbolicLinkType = 0120000;

} // namespace

// The archive bytes behind minizip's file functions.
struct ZipReader::Memory
{
    QByteArray data;
    // Stays between 0 and data.size(): read() clamps its count and seek() refuses targets outside
    // that range.
    qint64 position = 0;
    zlib_filefunc64_def functions{};

    // minizip passes on the pointer given to unzOpen2_64() as if it were a path; returned here, it
    // comes back as the stream of the other callbacks.
    static voidpf open(voidpf, const void* self, int)
    {
        return const_cast<void*>(self);
    }
    static uLong read(voidpf, voidpf stream, void* buffer, uLong size)
    {
        auto* m = static_cast<Memory*>(stream);
        // A request past the end is shortened: at position 8 of 10 bytes, asking for 4 gives 2.
        const qint64 count = std::min<qint64>(size, m->data.size() - m->position);
        if (count <= 0)
            return 0;
        std::memcpy(buffer, m->data.constData() + m->position, size_t(count));
        m->position += count;
        return uLong(count);
    }
    static uLong write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T tell(voidpf, voidpf stream)
    {
        return ZPOS64_T(static_cast<Memory*>(stream)->position);
    }
    static long seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* m = static_cast<Memory*>(stream);
        qint64 base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = m->position;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = m->data.size();
        const qint64 target = base + qint64(offset);
        // The offset is unsigned, so one larger than the data is refused whatever its signed value
        // would be. A target equal to the size is valid and means the end of the data.
        if (offset > ZPOS64_T(m->data.size()) || target < 0 || target > m->data.size())
            return -1;
        m->position = target;
        return 0;
    }
    // Nothing to release: the bytes belong to the reader.
    static int close(voidpf, voidpf) { return 0; }
    static int error(voidpf, voidpf) { return 0; }
};

ZipReader::ZipReader(QByteArray archive) : memory(std::make_unique<Memory>())
{
    // The bytes and callbacks must be in place before the open call, which already reads the
    // archive's directory through them. The callbacks follow the field order of the minizip
    // struct.
    memory->data = std::move(archive);
    memory->functions = {&Memory::open, &Memory::read,  &Memory::write, &Memory::tell,
                         &Memory::seek, &Memory::close, &Memory::error, nullptr};
    handle = unzOpen2_64(memory.get(), &memory->functions);
}

// The handle is closed in the body, before the members are destroyed, because minizip still holds
// pointers into memory.
ZipReader::~ZipReader()
{
    if (handle)
        unzClose(handle);
}

bool ZipReader::isOpen() const
{
    return handle != nullptr;
}

bool ZipReader::first()
{
    if (!handle)
        return false;
    const int result = unzGoToFirstFile(handle);
    failed = result != UNZ_OK;
    return result == UNZ_OK;
}

bool ZipReader::next()
{
    if (!handle)
        return false;
    const int result = unzGoToNextFile(handle);
    // Reaching the end of the list is the normal finish. Any other code sets the flag, so a caller
    // can tell the two apart after a false result.
    failed = result != UNZ_OK && result != UNZ_END_OF_LIST_OF_FILE;
    return result == UNZ_OK;
}

ZipReader::Entry ZipReader::current() const
{
    Entry entry;
    unz_file_info64 info{};
    char name[4096];
    if (!handle
        || unzGetCurrentFileInfo64(handle, &info, name, sizeof name, nullptr, 0, nullptr, 0)
               != UNZ_OK)
        return entry;
    // minizip does not terminate a name that fills the buffer, so the length is given explicitly;
    // names over 4095 bytes are cut.
    entry.name = QString::fromUtf8(name, int(qMin<uLong>(info.size_filename, sizeof name - 1)));
    entry.size = qint64(info.uncompressed_size);
    entry.isDirectory = entry.name.endsWith(QLatin1Char('/'));
    // The upper 16 bits of the attributes hold a Unix mode only for entries made on Unix. A mode
    // of 0120777 masked with 0170000 leaves 0120000, a symbolic link.
    entry.isSymbolicLink = (info.version >> 8) == UnixHost
                           && ((info.external_fa >> 16) & FileTypeMask) == SymbolicLinkType;
    return entry;
}

bool ZipReader::readCurrent(QByteArray* bytes, qint64 maxBytes)
{
    bytes->clear();
    if (!handle || unzOpenCurrentFile(handle) != UNZ_OK)
        return false;
    QByteArray chunk(ChunkBytes, Qt::Uninitialized);
    int got = 0;
    // The limit is tested between chunks: reading stops once more than maxBytes bytes are held,
    // which is also how an oversized entry is recognised.
    while (bytes->size() <= maxBytes
           && (got = unzReadCurrentFile(handle, chunk.data(), unsigned(chunk.size()))) > 0)
        bytes->append(chunk.constData(), got);
    const bool capped = bytes->size() > maxBytes;
    // Only a whole entry has its checksum compared on closing.
    const int closed = unzCloseCurrentFile(handle);
    return got >= 0 && (capped || closed == UNZ_OK);
}

ZipWriter::ZipWriter(const QString& path)
    : target(path), partial(path + QStringLiteral(".part"))
{
    // The partial file lies in the target's folder, so the final rename stays within one file
    // system.
    handle = zipOpen64(QFile::encodeName(partial).constData(), APPEND_STATUS_CREATE);
    if (!handle)
        error = tr("Cannot create %1").arg(partial);
}

ZipWriter::~ZipWriter()
{
    // A handle still set here means close() was not called, so the archive is abandoned.
    if (handle) {
        zipClose(handle, nullptr);
        QFile::remove(partial);
    }
}

// Keeps the first reason, since later failures are often consequences of it, and returns false so
// that callers can return the call itself.
bool ZipWriter::fail(const QString& reason)
{
    if (error.isEmpty())
        error = reason;
    return false;
}

bool ZipWriter::openEntry(const QString& nameInArchive, const QString& sourcePath,
                          quint32 unixMode)
{
    if (!handle)
        return fail(tr("The archive is not open"));
    const QDateTime stamp = sourcePath.isEmpty() ? QDateTime::currentDateTime()
                                                 : QFileInfo(sourcePath).lastModified();
    zip_fileinfo info{};
    info.tmz_date.tm_sec = uInt(stamp.time().second());
    info.tmz_date.tm_min = uInt(stamp.time().minute());
    info.tmz_date.tm_hour = uInt(stamp.time().hour());
    info.tmz_date.tm_mday = uInt(stamp.date().day());
    // minizip counts months from 0, QDate from 1.
    info.tmz_date.tm_mon = uInt(stamp.date().month() - 1);
    info.tmz_date.tm_year = uInt(stamp.date().year());
    // The mode goes into the upper 16 bits, where ZipReader::current() looks for it.
    info.external_fa = uLong(unixMode) << 16;
    // Version 2.0 of the format, made on Unix when a mode is stored.
    const uLong madeBy = unixMode ? (uLong(UnixHost) << 8) | 20 : 0;
    // Sizes from 4294967295 bytes on do not fit the classic 32-bit field. The 64-bit form has to
    // be chosen now, because the entry's header is written before its data.
    const bool large = !sourcePath.isEmpty() && QFileInfo(sourcePath).size() >= 0xFFFFFFFFLL;
    // The negative window size asks for raw deflate data without a zlib header, as the zip format
    // requires.
    const int result = zipOpenNewFileInZip4_64(
        handle, nameInArchive.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
        Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy,
        Utf8Names, large ? 1 : 0);
    return result == ZIP_OK || fail(tr("Cannot add %1 to the archive").arg(nameInArchive));
}

bool ZipWriter::addFile(const QString& nameInArchive, const QString& sourcePath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(tr("Cannot read %1: %2").arg(sourcePath, source.errorString()));
    if (!openEntry(nameInArchive, sourcePath, 0))
        return false;
    QByteArray chunk(ChunkBytes, Qt::Uninitialized);
    bool written = true;
    for (qint64 got; written && (got = source.read(chunk.data(), chunk.size())) > 0;)
        written = zipWriteInFileInZip(handle, chunk.constData(), unsigned(got)) == ZIP_OK;
    // read() gives 0 at the end and -1 on failure, and both end the loop, so the file's own state
    // is consulted.
    const bool readWhole = source.error() == QFileDevice::NoError && source.atEnd();
    const bool closed = zipCloseFileInZip(handle) == ZIP_OK;
    if (!readWhole)
        return fail(tr("Cannot read %1: %2").arg(sourcePath, source.errorString()));
    return (written && closed) || fail(tr("Cannot write %1").arg(partial));
}

bool ZipWriter::addData(const QString& nameInArchive, const QByteArray& data, quint32 unixMode)
{
    if (!openEntry(nameInArchive, QString(), unixMode))
        return false;
    const bool written =
        data.isEmpty()
        || zipWriteInFileInZip(handle, data.constData(), unsigned(data.size())) == ZIP_OK;
    const bool closed = zipCloseFileInZip(handle) == ZIP_OK;
    return (written && closed) || fail(tr("Cannot write %1").arg(partial));
}

bool ZipWriter::close()
{
    if (!handle)
        return fail(tr("The archive is not open"));
    const bool closed = zipClose(handle, nullptr) == ZIP_OK;
    // zipClose() has released the handle; clearing it keeps the destructor from closing it a
    // second time.
    handle = nullptr;
    // A failed add spoils the whole archive even if the caller ignored its result.
    if (!closed || !error.isEmpty()) {
        QFile::remove(partial);
        return fail(tr("Cannot write %1").arg(partial));
    }
    // rename() replaces an older archive in one step.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData())
        != 0) {
        QFile::remove(partial);
        return fail(tr("Cannot write %1").arg(target));
    }
    return true;
}
