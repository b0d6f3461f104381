#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QStringList>

// The dongle firmware archive (".gnf"): a zip archive whose top level holds the four
// flash images of the board, each a ".bin" file named with its part of ImageParts.
class FirmwareArchive
{
    Q_DECLARE_TR_FUNCTIONS(FirmwareArchive)

public:
    enum Image { Bootloader = 0, PartitionTable = 1, BootSelector = 2, Application = 3 };
    static constexpr int ImageCount = 4;
    // Far above what the 4 MB flash of a dongle holds: anything larger is not firmware.
    static constexpr qint64 MaxArchiveBytes = 64 * 1024 * 1024;
    static constexpr qint64 MaxImageBytes = 16 * 1024 * 1024;

    FirmwareArchive() = delete;

    // File-name part -> image; the key order is the order in which the parts are tested.
    static const QMap<QString, int>& ImageParts();

    // A top-level ".bin" entry whose name cannot leave the folder it is unpacked into.
    static bool IsImageEntryName(const QString& name);

    // Unpacks the top-level ".bin" files of the archive into the folder (nothing else:
    // no sub-folders, links or other names) and lists their paths. False, with the
    // reason, for a damaged archive or an image larger than MaxImageBytes.
    static bool Extract(const QByteArray& archive, const QString& folder, QStringList* written,
                        QString* error);

    // Image -> path: for each part in turn, every candidate whose file name holds it (the
    // last one wins) is taken for that image and leaves the candidates.
    static QMap<int, QString> MatchImages(QStringList candidates);
};
