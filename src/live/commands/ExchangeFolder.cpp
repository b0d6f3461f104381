#include "live/commands/ExchangeFolder.h"

#include "core/files/FileUtilities.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString Parent = QStringLiteral("..");
const QString UnfitName =
    QStringLiteral("The name holds a control or text-direction character, or a part of it ends "
                   "in a dot or a space");

bool liesIn(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool isGone(const QString& path)
{
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink();
}

} // namespace

ExchangeFolder::ExchangeFolder(const QString& serverFolder, qint64 quotaBytes)
    : root(serverFolder.isEmpty()
               ? QString()
               : FileUtilities::FolderSlash(FileUtilities::FolderSlash(serverFolder) + FolderName)),
      quota(quotaBytes)
{
}

bool ExchangeFolder::isFitName(const QString& name)
{
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Some systems drop them, so the name a client sees is not the one it gave.
        if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')))
            return false;
    }
    // Line breaks forge lines of logs and listings; direction marks (U+202E) make a
    // name show as another.
    for (const char32_t c : relative.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            break;
        }
    }
    return true;
}

qint64 ExchangeFolder::usedBytes() const
{
    qint64 used = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            used += it.fileInfo().size();
    }
    return used;
}

QString ExchangeFolder::resolve(const QString& name) const
{
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    // A NUL would cut the name short where the system takes it.
    if (root.isEmpty() || relative.contains(QChar(0)) || relative.startsWith(QLatin1Char('/'))
        || QDir::isAbsolutePath(relative)
        || drive.match(relative).hasMatch()
        || relative.split(QLatin1Char('/')).contains(Parent))
        return QString();
    // The folder is ours: made on first use, so that its real path can be compared.
    if (!FileUtilities::createIfNotExists(root))
        return QString();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (realRoot.isEmpty())
        return QString();

    const QString target = QDir::cleanPath(root + relative);
    // What exists of the path decides where it really leads: a link on the way (or the
    // target itself, even a dangling one) must stay inside the folder.
    for (QString probe = target;;) {
        const QFileInfo info(probe);
        if (info.exists() || info.isSymLink()) {
            const QString real = info.canonicalFilePath();
            if (real.isEmpty() || !liesIn(real, realRoot))
                return QString();
            return target;
        }
        const QString parent = info.path();
        if (parent == probe)
            return QString();
        probe = parent;
    }
}

QString ExchangeFolder::resolveEntry(const QString& name) const
{
    const QString path = resolve(name);
    if (path.isEmpty() || path == QDir::cleanPath(root))
        return QString();
    return path;
}

bool ExchangeFolder::createFolder(const QString& name, QString* reason) const
{
    if (name.contains(Parent))
        return false;
    if (!isFitName(name)) {
        if (reason)
            *reason = UnfitName;
        return false;
    }
    const QString path = resolve(name);
    return !path.isEmpty() && FileUtilities::createIfNotExists(path);
}

bool ExchangeFolder::cleanFolder(const QString& name) const
{
    const QString path = resolveEntry(name);
    if (path.isEmpty())
        return false;
    // A linked folder goes as a link; what it points to stays.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    else
        FileUtilities::clearFolder(path, true);
    return isGone(path);
}

bool ExchangeFolder::writeFile(const QString& name, const QByteArray& bytes,
                               QString* reason) const
{
    if (!isFitName(name)) {
        if (reason)
            *reason = UnfitName;
        return false;
    }
    const QString path = resolveEntry(name);
    if (path.isEmpty())
        return false;
    // The file replaced gives its room back.
    const QFileInfo old(path);
    const qint64 replaced = old.isFile() && !old.isSymLink() ? old.size() : 0;
    if (usedBytes() - replaced + bytes.size() > quota) {
        if (reason) {
            *reason = QStringLiteral("The exchange folder would hold more than its limit of "
                                     "%1 MB; remove files from it first")
                          .arg(quota / (1024 * 1024));
        }
        return false;
    }
    if (!FileUtilities::createIfNotExists(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << "Cannot write" << path << file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug().noquote() << "Cannot write" << path << file.errorString();
        return false;
    }
    return true;
}

bool ExchangeFolder::removeFile(const QString& name) const
{
    if (name.contains(Parent))
        return false;
    const QString path = resolveEntry(name);
    return !path.isEmpty() && QFile::remove(path);
}

bool ExchangeFolder::list(const QString& folder, bool recursive, const QStringList* suffixes,
                          QStringList& entries) const
{
    const QString base = resolve(folder);
    if (base.isEmpty())
        return false;
    const QString prefix = base + QLatin1Char('/');
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (suffixes && !suffixes->contains(it.fileInfo().suffix().toLower()))
            continue;
        entries.append(path.mid(prefix.size()));
    }
    return true;
}
