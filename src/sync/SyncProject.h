#pragma once

#include <QString>
#include <QStringList>

// One replicated folder: which files in it are records and which files beside
// a record travel with it.
struct SyncProject
{
    // The key on the wire and in the index.
    QString name;
    // Absolute, with "/" separators and a trailing "/".
    QString folder;
    // An extension with its leading "." (every file of that type is a record)
    // or a whole file name (only files so named are records).
    QString mainExtension;
    // Each replaces the main extension at the end of a record's path to name a
    // companion file.
    QStringList companionExtensions;
    bool mainIsFileName = false;

    SyncProject() = default;
    SyncProject(QString name, QString folder, QString mainExtension,
                QStringList companionExtensions);

    // Pulled files land below this folder only.
    static inline const QString SharedFolderName = QStringLiteral("Shared");
    // Below "Shared": versions replaced by newer ones, kept for a while.
    static inline const QString ReplacedFolderName = QStringLiteral(".sync-replaced");
    QString sharedFolder() const { return folder + SharedFolderName + QLatin1Char('/'); }
    // Whether a path inside a project folder lies below its "Shared" folder.
    static bool isShared(const QString& relativePath)
    {
        return relativePath.startsWith(SharedFolderName + QLatin1Char('/'));
    }
    // The path of a file at its origin: a copy passed on by other computers lies below one
    // "Shared" folder per computer.
    static QString originPath(const QString& relativePath);
    // How many "Shared" folders a path inside a project folder lies below.
    static int sharedDepth(const QString& relativePath);

    // The text after the last "." of the main extension ("edf", "json").
    QString fileType() const;
    // Whether a path names a record of this project; the extension or the file
    // name is compared ignoring case, as the folder search finds it.
    bool isRecordPath(const QString& path) const;
    // The companion of a record: the main extension at the end of the record's
    // path (matched ignoring case, as the folder search matches it) replaced by
    // the companion extension; a companion that begins with the main extension
    // keeps the record's spelling of it. Empty when the path does not end with
    // the main extension.
    QString companionPath(const QString& recordPath, const QString& companionExtension) const;
};
