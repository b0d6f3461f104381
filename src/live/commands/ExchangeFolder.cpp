#include "live/commands/ExchangeFolder.h"

#include "core/files/FileUtilities.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

namespace {

const QString Parent = QStringLiteral("..");
const QString UnfitName =
    QStringLiteral("The name holds a control or text-direction character, or a part of it ends "
                   "in a dot or a space");
// A cleaned folder is renamed so before it is removed: out of sight of listings and of
// every name a client may give.
const QString RemovingPrefix = QStringLiteral(".removing-");
const QString NameLeaves = QStringLiteral(
    "The name leads outside the exchange folder (an absolute path, a drive, \"..\" or a link "
    "that points out)");
const QString BelowFile =
    QStringLiteral("A file of that name, or of a folder on the way, is there already");

// Sets the reason of a refusal for a caller that asked for one.
bool refuse(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}
// A write refused for the quota measures the folder again, at most this often.
constexpr qint64 MeasureAgainMs = 10000;

bool liesIn(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

bool isGone(const QString& path)
{
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink();
}

qint64 entryCost(const QFileInfo& info)
{
    return info.isFile() && !info.isSymLink() ? ExchangeFolder::cost(info.size())
                                              : ExchangeFolder::Block;
}

// The folders on the way to `path`, itself included, that do not exist yet, deepest first.
QStringList missingFolders(const QString& path)
{
    QStringList missing;
    for (QString probe = path; !QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink();) {
        missing.append(probe);
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            break;
        probe = parent;
    }
    return missing;
}

// What the folders of `missing` that exist now take: those a creation made, which may have
// stopped on the way (below a file, say).
qint64 madeCost(const QStringList& missing)
{
    qint64 made = 0;
    for (const QString& folder : missing)
        made += QFileInfo(folder).isDir() ? ExchangeFolder::Block : 0;
    return made;
}

// What the entries below `folder` take, links not followed.
qint64 treeCost(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += entryCost(it.fileInfo());
    }
    return total;
}

// What the entries of the folder take, folders being removed left out.
qint64 folderCost(const QString& root)
{
    qint64 total = 0;
    const QFileInfoList top = QDir(root).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : top) {
        if (info.fileName().startsWith(RemovingPrefix))
            continue;
        total += entryCost(info);
        if (info.isDir() && !info.isSymLink())
            total += treeCost(info.filePath());
    }
    return total;
}

// Folders put out of sight for removal by a run that ended before removing them (a
// crash, a kill); those of this run are being removed already.
void removeLeftovers(const QString& root)
{
    const QString ours =
        RemovingPrefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    const QFileInfoList left =
        QDir(root).entryInfoList({RemovingPrefix + QLatin1Char('*')},
                                 QDir::AllEntries | QDir::Hidden | QDir::System
                                     | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : left) {
        if (info.fileName().startsWith(ours))
            continue;
        const bool removed = info.isDir() && !info.isSymLink()
                                 ? QDir(info.filePath()).removeRecursively()
                                 : QFile::remove(info.filePath());
        if (!removed)
            qWarning().noquote() << "Could not remove all of" << info.filePath();
    }
}

// The entries below `base`, a folder already resolved, at most to the listing's bounds.
ExchangeFolder::Listing walk(const QString& base, bool recursive, const QStringList* suffixes)
{
    ExchangeFolder::Listing listing;
    const QString prefix = base + QLatin1Char('/');
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    int seen = 0;
    qint64 bytes = 0;
    while (it.hasNext()) {
        // Every entry looked at counts, listed or not, so that no listing takes long.
        if (++seen > ExchangeFolder::MaxListedEntries) {
            listing.truncated = true;
            break;
        }
        const QString path = it.next();
        // Hidden entries are passed by already; a folder being removed never shows.
        if (it.fileName().startsWith(RemovingPrefix))
            continue;
        if (suffixes && !suffixes->contains(it.fileInfo().suffix().toLower()))
            continue;
        const QString entry = path.mid(prefix.size());
        bytes += entry.size();
        if (bytes > ExchangeFolder::MaxListedBytes) {
            listing.truncated = true;
            break;
        }
        listing.entries.append(entry);
    }
    return listing;
}

// What the entries of one exchange folder take of its quota, as the commands change
// them; lives on the GUI thread for the whole run, one per folder.
class Usage : public QObject
{
public:
    static Usage* of(const QString& root)
    {
        // Kept for the whole run: a table destroyed at exit would leave its folders
        // unreachable while their removals may still report back.
        static auto* folders = new QHash<QString, Usage*>();
        Usage*& usage = (*folders)[root];
        if (!usage)
            usage = new Usage(root);
        return usage;
    }

    // -1 until the first measurement has come.
    qint64 used = -1;

    void add(qint64 bytes)
    {
        if (used >= 0)
            used += bytes;
        if (measuring)
            addedWhileMeasuring += bytes;
    }
    // What a removal begun at `generation` freed. While a walk runs, or once one has
    // ended since, the walk decides: it may or may not have seen what went, and too
    // much counted only refuses a write early.
    void release(qint64 bytes, quint64 generationAtStart)
    {
        if (used >= 0 && !measuring && generation == generationAtStart)
            used = std::max<qint64>(0, used - bytes);
    }
    quint64 currentGeneration() const { return generation; }

    void measure()
    {
        if (measuring)
            return;
        measuring = true;
        addedWhileMeasuring = 0;
        const QString path = root;
        QThreadPool::globalInstance()->start([this, path]() {
            removeLeftovers(path);
            const qint64 total = folderCost(path);
            QMetaObject::invokeMethod(
                this, [this, total]() { finishMeasuring(total); }, Qt::QueuedConnection);
        });
    }
    // After a refusal: the user may have removed files by hand.
    void measureAgainSoon()
    {
        if (!lastMeasured.isValid() || lastMeasured.elapsed() >= MeasureAgainMs)
            measure();
    }

    // Removes the folder, already renamed out of sight, on a worker thread.
    void removeLater(const QString& path)
    {
        const quint64 started = generation;
        QThreadPool::globalInstance()->start([this, path, started]() {
            const qint64 before = treeCost(path) + ExchangeFolder::Block;
            QDir(path).removeRecursively();
            const qint64 left = isGone(path) ? 0 : treeCost(path) + ExchangeFolder::Block;
            if (left > 0)
                qWarning().noquote() << "Could not remove all of" << path;
            QMetaObject::invokeMethod(
                this, [this, freed = before - left, started]() { release(freed, started); },
                Qt::QueuedConnection);
        });
    }

private:
    explicit Usage(QString rootOf) : root(std::move(rootOf)) {}

    void finishMeasuring(qint64 total)
    {
        used = total + addedWhileMeasuring;
        measuring = false;
        ++generation;
        lastMeasured.start();
    }

    QString root;
    bool measuring = false;
    qint64 addedWhileMeasuring = 0;
    quint64 generation = 0;
    QElapsedTimer lastMeasured;
};

// Listings waiting for the workers, by client, taken in turn.
class ListingTurns
{
public:
    static ListingTurns& instance()
    {
        // Kept for the whole run: walks may finish while the program ends.
        static auto* turns = new ListingTurns();
        return *turns;
    }

    void add(const QString& client, std::function<void()> walk)
    {
        const QMutexLocker lock(&mutex);
        QList<std::function<void()>>& queue = waiting[client];
        if (queue.isEmpty())
            order.append(client);
        queue.append(std::move(walk));
        startMore();
    }

private:
    // Under the mutex.
    void startMore()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        while (running < std::max(1, pool->maxThreadCount()) && !order.isEmpty()) {
            // The client taken goes behind the others that wait.
            const QString client = order.takeFirst();
            QList<std::function<void()>>& queue = waiting[client];
            std::function<void()> walk = queue.takeFirst();
            if (queue.isEmpty())
                waiting.remove(client);
            else
                order.append(client);
            ++running;
            pool->start([this, walk = std::move(walk)]() {
                walk();
                const QMutexLocker lock(&mutex);
                --running;
                startMore();
            });
        }
    }

    QMutex mutex;
    QHash<QString, QList<std::function<void()>>> waiting;
    // The clients with listings waiting, the next first.
    QStringList order;
    int running = 0;
};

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

qint64 ExchangeFolder::cost(qint64 bytes)
{
    return std::max<qint64>(1, (bytes + Block - 1) / Block) * Block;
}

qint64 ExchangeFolder::usedBytes() const
{
    return root.isEmpty() ? 0 : folderCost(root);
}

qint64 ExchangeFolder::countedBytes() const
{
    return root.isEmpty() ? -1 : Usage::of(root)->used;
}

void ExchangeFolder::measure() const
{
    if (!root.isEmpty() && FileUtilities::createIfNotExists(root))
        Usage::of(root)->measure();
}

bool ExchangeFolder::fits(qint64 extra, QString* reason) const
{
    Usage* usage = Usage::of(root);
    if (usage->used < 0) {
        measure();
        if (reason)
            *reason = QStringLiteral("The exchange folder is being measured; try again in a "
                                     "moment");
        return false;
    }
    if (usage->used + extra <= quota)
        return true;
    usage->measureAgainSoon();
    if (reason) {
        *reason = QStringLiteral("The exchange folder would hold more than its limit of "
                                 "%1 MB; remove files from it first")
                      .arg(quota / (1024 * 1024));
    }
    return false;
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
        || relative.split(QLatin1Char('/')).contains(Parent)
        || relative.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty)
               .startsWith(RemovingPrefix))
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
        return refuse(reason, NameLeaves);
    if (!isFitName(name))
        return refuse(reason, UnfitName);
    const QString path = resolve(name);
    if (path.isEmpty())
        return refuse(reason, NameLeaves);
    // Every folder made takes its block, and only those made: below a file none is.
    const QStringList missing = missingFolders(path);
    if (missing.isEmpty())
        return QFileInfo(path).isDir() || refuse(reason, BelowFile);
    if (!fits(missing.size() * Block, reason))
        return false;
    const bool made = FileUtilities::createIfNotExists(path);
    Usage::of(root)->add(madeCost(missing));
    return (made && QFileInfo(path).isDir()) || refuse(reason, BelowFile);
}

bool ExchangeFolder::cleanFolder(const QString& name, QString* reason) const
{
    const QString path = resolveEntry(name);
    if (path.isEmpty())
        return refuse(reason, NameLeaves);
    const QFileInfo info(path);
    Usage* usage = Usage::of(root);
    // A linked folder goes as a link; what it points to stays.
    if (info.isSymLink()) {
        if (QFile::remove(path))
            usage->release(Block, usage->currentGeneration());
        return isGone(path);
    }
    // A file is no folder to clean: it stays, and a missing folder is gone already.
    if (!info.isDir())
        return isGone(path);
    // Out of sight at once; removing thousands of entries would hold the GUI thread.
    static int removals = 0;
    const QString removing = root + RemovingPrefix
                             + QString::number(QCoreApplication::applicationPid()) + '-'
                             + QString::number(++removals);
    if (!QDir().rename(path, removing)) {
        qDebug().noquote() << "Cannot move" << path << "out of the exchange folder";
        return refuse(reason, QStringLiteral("The folder could not be taken out of the exchange "
                                             "folder"));
    }
    usage->removeLater(removing);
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
        return refuse(reason, NameLeaves);
    // The file replaced gives its room back; folders made for it take theirs.
    const QFileInfo old(path);
    const qint64 replaced = old.isFile() && !old.isSymLink() ? cost(old.size()) : 0;
    const QStringList folders = missingFolders(old.path());
    const qint64 change = cost(bytes.size()) + folders.size() * Block - replaced;
    if (!fits(change, reason))
        return false;
    const bool madeFolders = FileUtilities::createIfNotExists(old.path());
    Usage* usage = Usage::of(root);
    usage->add(madeCost(folders));
    if (!madeFolders)
        return refuse(reason, BelowFile);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << "Cannot write" << path << file.errorString();
        return refuse(reason, file.errorString());
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug().noquote() << "Cannot write" << path << file.errorString();
        return refuse(reason, file.errorString());
    }
    usage->add(cost(bytes.size()));
    usage->release(replaced, usage->currentGeneration());
    return true;
}

bool ExchangeFolder::removeFile(const QString& name, QString* reason) const
{
    if (name.contains(Parent))
        return refuse(reason, NameLeaves);
    const QString path = resolveEntry(name);
    if (path.isEmpty())
        return refuse(reason, NameLeaves);
    const QFileInfo info(path);
    const qint64 freed = info.isDir() && !info.isSymLink() ? 0 : entryCost(info);
    if (info.isDir() && !info.isSymLink())
        return refuse(reason, QStringLiteral("This is a folder; cleanFolder removes folders"));
    if (!info.exists() && !info.isSymLink())
        return refuse(reason, QStringLiteral("There is no such file"));
    if (QFile file(path); !file.remove())
        return refuse(reason, file.errorString());
    Usage* usage = Usage::of(root);
    usage->release(freed, usage->currentGeneration());
    return true;
}

bool ExchangeFolder::list(const QString& folder, bool recursive, const QStringList* suffixes,
                          QStringList& entries, bool* truncated) const
{
    const QString base = resolve(folder);
    if (base.isEmpty())
        return false;
    Listing listing = walk(base, recursive, suffixes);
    entries.append(std::move(listing.entries));
    if (truncated)
        *truncated = listing.truncated;
    return true;
}

bool ExchangeFolder::listLater(const QString& folder, bool recursive,
                               std::optional<QStringList> suffixes, const QString& client,
                               std::function<void(const Listing&)> done) const
{
    const QString base = resolve(folder);
    if (base.isEmpty())
        return false;
    ListingTurns::instance().add(
        client, [base, recursive, suffixes = std::move(suffixes), done = std::move(done)]() {
            done(walk(base, recursive, suffixes ? &*suffixes : nullptr));
        });
    return true;
}
