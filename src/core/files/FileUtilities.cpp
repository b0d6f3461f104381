/*
 * Stateless helpers for folders, files and Base64 text, built on Qt's file classes. Copying a
 * folder tree joins two walks: the subfolder walk supplies the folders to recreate, then the file
 * walk supplies the files to copy into them. Both walks recurse by asking deeper levels for
 * relative names and prefixing them on the way back, so a full path gets its leading part once, at
 * the top level. The text forms of the Base64 functions pass through UTF-8 on the way in and out.
 */
#include "core/files/FileUtilities.h"

#include "core/language/LanguageContext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QString FileUtilities::FolderSlash(QString path)
{
    if (path.isEmpty())
        return path;
    // Backslashes go first, so a doubled backslash turns into "//" and is then collapsed by the
    // next step. That step makes a single pass: "a///b" ends as "a//b/".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

bool FileUtilities::createIfNotExists(QString path)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    // mkpath() also creates missing parent folders, so callers may pass a path several levels
    // deep.
    return QDir().mkpath(dir.absolutePath());
}

bool FileUtilities::clearFolder(QString path, bool removeFolder)
{
    // An empty path would name the current directory, which is the data folder.
    if (path.isEmpty())
        return false;
    QDir dir(path);
    if (!dir.exists())
        return false;
    const bool removed = dir.removeRecursively();
    // The folder is made again even when the deletion was incomplete; the returned flag speaks of
    // the deletion alone.
    if (!removeFolder)
        createIfNotExists(path);
    return removed;
}

QList<QString> FileUtilities::GetSubfolders(QString folder, bool fullPaths, bool recursive)
{
    folder = FolderSlash(folder);
    QList<QString> result;
    const QStringList names =
        QDir(folder).entryList(QDir::Dirs, QDir::Name | QDir::IgnoreCase);
    const QString prefix = fullPaths ? folder : QString();
    for (const QString& name : names) {
        // The Dirs filter also lists "." and "..". Skipping them here is what keeps the recursion
        // from entering the same folder forever.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        result.append(prefix + name + QLatin1Char('/'));
        if (recursive) {
            // The inner call returns names relative to the subfolder. For a folder holding b,
            // which holds c, it returns "c/", and this level adds "b/" and then "b/c/".
            const QList<QString> below = GetSubfolders(folder + name + QLatin1Char('/'), false, true);
            for (const QString& entry : below)
                result.append(prefix + name + QLatin1Char('/') + entry);
        }
    }
    return result;
}

void FileUtilities::CopyFolderStructure(QString source, QString destination, bool copyFiles)
{
    source = FolderSlash(source);
    destination = FolderSlash(destination);
    // Folders come before files because QFile::copy() does not create the folder it copies into.
    createIfNotExists(destination);
    const QList<QString> folders = GetSubfolders(source, false, true);
    for (const QString& folder : folders)
        createIfNotExists(destination + folder);
    if (!copyFiles)
        return;
    // Target paths are built from the path relative to the source, so a relative source and
    // a later repeat of the source's text inside the path both map correctly.
    const QDir sourceDir(source);
    const QList<QString> files = getFilesOfType(source, QString(), true, true);
    for (const QString& file : files) {
        // An empty type lists folders as well as files, so whatever is not a file is dropped here.
        if (!QFileInfo(file).isFile())
            continue;
        // QFile::copy() does not overwrite: a file already present at the destination keeps its
        // content.
        QFile::copy(file, destination + sourceDir.relativeFilePath(file));
    }
}

qint64 FileUtilities::dirsize(QString folder)
{
    qint64 total = 0;
    // Links are left out, so a link to a parent folder cannot make the recursion endless. Hidden
    // entries are not asked for and do not count.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (entry.isDir())
            total += dirsize(folder + QLatin1Char('/') + name);
        else
            total += entry.size();
    }
    return total;
}

QList<QString> FileUtilities::getFilesOfType(QString folder, QString type, bool recursive,
                                             bool fullPaths)
{
    return getFilesOfTypes(folder, QList<QString>{type}, recursive, fullPaths);
}

QList<QString> FileUtilities::getFilesOfTypes(QString folder, QList<QString> types,
                                              bool recursive, bool fullPaths)
{
    QList<QString> result;
    QDir dir(folder);
    if (!dir.exists())
        return result;
    const QString absolute = dir.absolutePath();

    // "edf", ".edf" and "*.edf" all shrink to "edf" and become the pattern "*.edf".
    static const QRegularExpression starsAndDots(QStringLiteral("[*.]+"));
    QStringList patterns;
    for (QString type : std::as_const(types)) {
        if (type.isEmpty())
            continue;
        patterns.append(QStringLiteral("*.") + type.remove(starsAndDots));
    }
    // With no usable type no filter is set, and the listing then holds folders too, "." and ".."
    // among them. A caller that wants files alone has to test each entry.
    if (!patterns.isEmpty())
        dir.setNameFilters(patterns);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);

    const QString prefix = fullPaths ? absolute + QLatin1Char('/') : QString();
    const QStringList names = dir.entryList();
    for (const QString& name : names)
        result.append(prefix + name);

    if (recursive) {
        // A fresh QDir is used because dir may carry the name filters, which would hide subfolders
        // whose names do not match a type. Links are skipped to avoid cycles.
        const QStringList subfolders = QDir(absolute).entryList(
            QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QString& sub : subfolders) {
            const QList<QString> below =
                getFilesOfTypes(absolute + QLatin1Char('/') + sub, types, true, false);
            for (const QString& entry : below)
                result.append(prefix + sub + QLatin1Char('/') + entry);
        }
    }
    return result;
}

QString FileUtilities::filename(QString path, bool withSuffix)
{
    const QString name = QFileInfo(path).fileName();
    if (withSuffix)
        return name;
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives an empty name.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString FileUtilities::filetype(QString path)
{
    return QFileInfo(path).suffix();
}

QString FileUtilities::replaceFileSuffix(QString path, QString newSuffix)
{
    // Only the final suffix changes: a folder named like the suffix must stay as it is.
    const QString suffix = filetype(path);
    if (suffix.isEmpty())
        return QString();
    // The old dot stays, so newSuffix comes without one: "run.edf/x.edf" with "txt" loses three
    // characters and becomes "run.edf/x.txt".
    return path.left(path.size() - suffix.size()) + newSuffix;
}

qint64 FileUtilities::filesize(QString path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString FileUtilities::filesizeNice(QString path)
{
    const QFileInfo info(path);
    return info.exists() ? filesizeNice(info.size(), 2) : QString();
}

QString FileUtilities::filesizeNice(qint64 bytes, int precision)
{
    // The macro only marks the texts for translation; the lookup happens in translate() below,
    // under the same "Filesize" context.
    static const char* const units[] = {
        QT_TRANSLATE_NOOP("Filesize", "B"), QT_TRANSLATE_NOOP("Filesize", "KB"),
        QT_TRANSLATE_NOOP("Filesize", "MB"), QT_TRANSLATE_NOOP("Filesize", "GB"),
        QT_TRANSLATE_NOOP("Filesize", "TB")};
    constexpr int lastUnit = int(std::size(units)) - 1;
    double x = double(bytes);
    int k = 0;
    // Sizes beyond the last unit stay in terabytes.
    while (x > 1024 && k < lastUnit) {
        // The comparison is strict: 1024 bytes stay in B, while 1536 are divided once and become
        // 1.5 in KB. Plain bytes are shown without decimals.
        x /= 1024;
        ++k;
    }
    return LanguageContext::decimalText(x, 'f', k == 0 ? 0 : precision) + QLatin1Char(' ')
           + QCoreApplication::translate("Filesize", units[k]);
}

bool FileUtilities::removeFile(QString path)
{
    QFile file(path);
    if (!file.exists())
        return false;
    // Read-only files must be removable too.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool removed = file.remove();
    if (!removed)
        qDebug() << "REMOVE BAD" << path << file.errorString();
    return removed;
}

// An empty name contains none of these characters and is accepted.
bool FileUtilities::acceptableFileName(QString name)
{
    static const QRegularExpression forbidden(QStringLiteral(R"([/\\:*?<>"])"));
    return !name.contains(forbidden);
}

QString FileUtilities::base64_encode(QByteArray bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString FileUtilities::base64_encode(QString text)
{
    return base64_encode(text.toUtf8());
}

QByteArray FileUtilities::base64_decode(const QByteArray& base64)
{
    return QByteArray::fromBase64(base64);
}

// Meant for text: bytes that are not valid UTF-8 do not survive the conversion, so binary content
// needs base64_decode_as_bytes().
QString FileUtilities::base64_decode(QString base64)
{
    return QString::fromUtf8(base64_decode_as_bytes(base64));
}

QByteArray FileUtilities::base64_decode_as_bytes(QString base64)
{
    return QByteArray::fromBase64(base64.toUtf8());
}

QString FileUtilities::base64_decodeFromPercentEncoding(QString text)
{
    // The escapes must be undone before decoding, since the decoder would skip the "%" but take
    // "2B" as data.
    text.replace(QStringLiteral("%2B"), QStringLiteral("+"));
    text.replace(QStringLiteral("%3D"), QStringLiteral("="));
    text.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    text.replace(QStringLiteral("%2C"), QStringLiteral(","));
    return base64_decode(text);
}

QString FileUtilities::base64_decodeFromPercentEncoding(QByteArray text)
{
    return base64_decodeFromPercentEncoding(QString::fromUtf8(text));
}
