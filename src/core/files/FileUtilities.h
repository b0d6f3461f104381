#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Folder and file helpers. Folder paths made here use "/" and end with "/".
class FileUtilities
{
public:
    FileUtilities() = delete;

    // Folders.
    // "\" becomes "/", "//" becomes "/" (one pass), a trailing "/" is added; "" stays "".
    static QString FolderSlash(QString path);
    static bool createIfNotExists(QString path);
    // Removes the folder with its content and, unless removeFolder, makes it again empty.
    // False for a missing folder or an empty path.
    static bool clearFolder(QString path, bool removeFolder = false);
    // Subfolder names each ending "/", in pre-order; names beginning with "." are skipped.
    static QList<QString> GetSubfolders(QString folder, bool fullPaths = false,
                                        bool recursive = false);
    static void CopyFolderStructure(QString source, QString destination, bool copyFiles = true);
    static qint64 dirsize(QString folder);

    // Files. A type is a suffix: "edf", ".edf" and "*.edf" are the same, matched ignoring
    // case; an empty type lists every entry.
    static QList<QString> getFilesOfType(QString folder, QString type, bool recursive = false,
                                         bool fullPaths = false);
    static QList<QString> getFilesOfTypes(QString folder, QList<QString> types,
                                          bool recursive = false, bool fullPaths = false);
    static QString filename(QString path, bool withSuffix = true);
    static QString filetype(QString path);
    // The path with its final suffix changed; empty when it has none.
    static QString replaceFileSuffix(QString path, QString newSuffix);
    static qint64 filesize(QString path);
    static QString filesizeNice(QString path);
    static QString filesizeNice(qint64 bytes, int precision = 2);
    static bool removeFile(QString path);
    // False when the name holds any of / \ : * ? < > "
    static bool acceptableFileName(QString name);

    // Base64, standard alphabet with "=" padding; bad characters are skipped on decoding.
    static QString base64_encode(QByteArray bytes);
    static QString base64_encode(QString text);
    static QByteArray base64_decode(const QByteArray& base64);
    static QString base64_decode(QString base64);
    static QByteArray base64_decode_as_bytes(QString base64);
    // Undoes the %2B, %3D, %2F and %2C escapes of URL queries before decoding.
    static QString base64_decodeFromPercentEncoding(QString text);
    static QString base64_decodeFromPercentEncoding(QByteArray text);
};
