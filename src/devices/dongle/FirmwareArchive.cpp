/*
 * Unpacks a firmware archive held in memory and assigns the resulting files to flash images.
 * Extract filters entries with IsImageEntryName and writes the accepted ones; MatchImages then
 * maps file paths to images through the name parts of ImageParts.
 */
#include "devices/dongle/FirmwareArchive.h"

#include "core/files/ZipArchive.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

const QMap<QString, int>& FirmwareArchive::ImageParts()
{
    static const QMap<QString, int> parts = {
        {QStringLiteral(".ino.bin"), Application},
        {QStringLiteral(".ino.bootloader.bin"), Bootloader},
        {QStringLiteral("boot_app0.bin"), BootSelector},
        {QStringLiteral("ino.partitions.bin"), PartitionTable},
    };
    return parts;
}

bool FirmwareArchive::IsImageEntryName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        return false;
    // Separators and colons could point to another folder or drive, and control characters have no
    // place in a file name. Two dots in a row are refused anywhere, so "a..b.bin" fails too.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.unicode() < 0x20)
            return false;
    }
    return !name.contains(QLatin1String(".."));
}

bool FirmwareArchive::Extract(const QByteArray& archive, const QString& folder,
                              QStringList* written, QString* error)
{
    auto fail = [error, &folder](const QString& reason) {
        qDebug() << "Firmware archive not unpacked into" << folder << reason;
        if (error)
            *error = reason;
        return false;
    };
    ZipReader zip(archive);
    if (!zip.isOpen())
        return fail(tr("The file is not a zip archive."));
    const QDir target(folder);
    qint64 total = 0;
    for (bool more = zip.first(); more; more = zip.next()) {
        const ZipReader::Entry info = zip.current();
        if (!IsImageEntryName(info.name) || info.isSymbolicLink)
            continue;
        // The sizes in the archive's header are not trusted: what is read counts.
        QByteArray bytes;
        // The size is tested before the result of the read, so an image over the limit is reported
        // as too large and not as damaged. The shift by 20 turns bytes into MB: 16 * 1024 * 1024
        // becomes 16.
        const bool whole = zip.readCurrent(&bytes, MaxImageBytes);
        if (bytes.size() > MaxImageBytes)
            return fail(tr("%1 is larger than %2 MB.").arg(info.name).arg(MaxImageBytes >> 20));
        if (!whole)
            return fail(tr("%1 is damaged in the archive.").arg(info.name));
        total += bytes.size();
        if (total > MaxArchiveBytes)
            return fail(tr("The images are larger than %1 MB together.")
                            .arg(MaxArchiveBytes >> 20));
        // A second entry of the same name overwrites the first file, and its path is listed once.
        // Files written before a later failure stay in the folder and in the list.
        const QString path = target.filePath(info.name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(bytes) != bytes.size())
            return fail(tr("%1 cannot be written: %2").arg(path, out.errorString()));
        if (written && !written->contains(path))
            written->append(path);
    }
    // The loop ends the same way after the last entry and after a read error; only this test tells
    // them apart.
    if (zip.hasError())
        return fail(tr("The archive is damaged."));
    return true;
}

QMap<int, QString> FirmwareArchive::MatchImages(QStringList candidates)
{
    QMap<int, QString> images;
    const QMap<QString, int>& parts = ImageParts();
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        for (auto it = candidates.begin(); it != candidates.end();) {
            // Only the file name is compared, so a folder name that holds a part does not count.
            // "x.ino.bootloader.bin" does not contain ".ino.bin" and is left for the bootloader's
            // turn.
            if (QFileInfo(*it).fileName().contains(part.key())) {
                images[part.value()] = *it;
                it = candidates.erase(it);
            } else {
                ++it;
            }
        }
    }
    return images;
}
