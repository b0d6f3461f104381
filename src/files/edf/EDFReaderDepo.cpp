/*
 * Keeps one reader per path in a map and hands it out in two ways: as a bare pointer recorded
 * under a key, or as a lease that shares ownership and gives its key back when destroyed. A path
 * stays in the map while either list of keys has an entry, unless it is dropped outright. Dropping
 * closes the reader at once, whoever still holds it. The last part rewrites a recording through a
 * writer into a temporary copy, then swaps that copy in for the target.
 */
#include "files/edf/EDFReaderDepo.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/RecordingPass.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cmath>

EDFReaderLease::EDFReaderLease(QString path, QString key, std::shared_ptr<EDFReader> shared)
    : filePath(std::move(path)), ownerKey(std::move(key)), reader(std::move(shared))
{
}

// The moved-from lease is left with a null reader, so its destructor releases nothing and the key
// is given back once.
EDFReaderLease::EDFReaderLease(EDFReaderLease&& other) noexcept
    : filePath(std::move(other.filePath)), ownerKey(std::move(other.ownerKey)),
      reader(std::move(other.reader))
{
}

EDFReaderLease& EDFReaderLease::operator=(EDFReaderLease&& other) noexcept
{
    if (this != &other) {
        // Must run before the members are overwritten, while path and key still name the old
        // entry.
        release();
        filePath = std::move(other.filePath);
        ownerKey = std::move(other.ownerKey);
        reader = std::move(other.reader);
    }
    return *this;
}

EDFReaderLease::~EDFReaderLease()
{
    release();
}

void EDFReaderLease::release()
{
    if (!reader)
        return;
    // The cache may have dropped the reader meanwhile; then only this share is given up.
    EDFReaderDepo::Instance()->releaseLease(filePath, ownerKey, reader.get());
    reader.reset();
}

EDFReaderDepo::EDFReaderDepo(QObject* parent) : QObject(parent) {}

EDFReaderDepo* EDFReaderDepo::Instance()
{
    // Allocated and never deleted, so leases destroyed during program exit can still reach it.
    static EDFReaderDepo* depo = new EDFReaderDepo(nullptr);
    return depo;
}

EDFReaderDepo::Entry& EDFReaderDepo::entry(const QString& path)
{
    // The lookup inserts an empty entry for an unknown path; its reader is created here but not
    // opened.
    Entry& found = entries[path];
    if (!found.reader)
        found.reader = std::make_shared<EDFReader>(path, nullptr);
    return found;
}

EDFReaderLease EDFReaderDepo::lease(const QString& path, const QString& key)
{
    Entry& found = entry(path);
    // Duplicates are kept on purpose: two leases under "a" store "a" twice, and the first release
    // leaves one behind to hold the entry.
    found.leaseKeys.append(key);
    return EDFReaderLease(path, key, found.reader);
}

EDFReader* EDFReaderDepo::reader(QString path, QString key)
{
    Entry& found = entry(path);
    found.handedOut = true;
    // Unlike leases, repeated requests under one key count once, so a single close ends them all.
    if (!found.keys.contains(key))
        found.keys.append(key);
    return found.reader.get();
}

void EDFReaderDepo::releaseLease(const QString& path, const QString& key,
                                 const EDFReader* reader)
{
    const auto found = entries.find(path);
    // The path may have been dropped and requested again since; a stale lease must not take a key
    // from the newer reader's entry.
    if (found == entries.end() || found->reader.get() != reader)
        return;
    found->leaseKeys.removeOne(key);
    if (found->keys.isEmpty() && found->leaseKeys.isEmpty())
        drop(path);
}

void EDFReaderDepo::close(QString path, QString key)
{
    const auto found = entries.find(path);
    if (found == entries.end())
        return;
    found->keys.removeOne(key);
    if (found->keys.isEmpty() && found->leaseKeys.isEmpty())
        drop(path);
}

void EDFReaderDepo::drop(const QString& path)
{
    const auto found = entries.find(path);
    if (found == entries.end())
        return;
    // Moved out first because erasing destroys the map's entry, and the reader is still needed
    // below.
    Entry dropped = std::move(found.value());
    entries.erase(found);
    close(dropped.reader.get());
    if (dropped.handedOut) {
        // Two holders sharing one key may still ask it, and then get failures only.
        dropped.reader->retire();
        // Bare pointers to it may still be around, so it is kept alive here instead of being
        // destroyed.
        retired.push_back(std::move(dropped.reader));
    }
    // Otherwise the reader goes with the last lease that still holds it.
}

void EDFReaderDepo::closeEvery(QString path)
{
    drop(path);
}

void EDFReaderDepo::closeAll()
{
    // Works on a copy of the keys, since each drop erases from the map.
    const QStringList paths = entries.keys();
    for (const QString& path : paths)
        drop(path);
}

QStringList EDFReaderDepo::openedFiles() const
{
    return entries.keys();
}

EDFReader* EDFReaderDepo::openedReader(const QString& path) const
{
    const auto found = entries.constFind(path);
    // An entry whose reader was never opened, or failed to open, counts as absent.
    if (found == entries.cend() || !found->reader->isFileOpened())
        return nullptr;
    return found->reader.get();
}

QStringList EDFReaderDepo::holders(const QString& path) const
{
    const auto found = entries.constFind(path);
    return found == entries.cend() ? QStringList() : found->keys + found->leaseKeys;
}

void EDFReaderDepo::close(EDFReader* reader)
{
    if (reader)
        reader->close();
}

namespace {

// Puts a finished copy in place of the target; the former target goes only once the copy
// is there, and comes back when the copy cannot be moved.
bool putInPlace(const QString& copy, const QString& target)
{
    if (!QFileInfo::exists(target))
        return EdfAnnotationFile::Rename(copy, target);
    const QString aside = target + QStringLiteral(".resave-old");
    EdfAnnotationFile::Remove(aside);
    if (!EdfAnnotationFile::Rename(target, aside))
        return false;
    if (!EdfAnnotationFile::Rename(copy, target)) {
        // Puts the former target back under its own name.
        EdfAnnotationFile::Rename(aside, target);
        return false;
    }
    EdfAnnotationFile::Remove(aside);
    return true;
}

}

bool EDFReaderDepo::resave(QString from, QString to)
{
    // The file may be open in a viewer, and the layer gives out one handle per path.
    std::unique_ptr<EDFReader> own;
    EDFReader* source = Instance()->openedReader(from);
    if (!source) {
        own = std::make_unique<EDFReader>(from);
        if (!own->open())
            return false;
        source = own.get();
    }
    QString why;
    // Seconds come truncated, so 0.9 s reads as 0 and is refused, while 1.0 s passes.
    if (source->getSeconds() < 1)
        why = QStringLiteral("less than a second of data");
    // For "b.edf" the copy is "b.edf.resave.edf", so source and target may be the same path.
    const QString copy = to + QStringLiteral(".resave.") + QFileInfo(to).suffix();
    bool written = false;
    if (why.isEmpty() && RecordingPass::blockSize(source, &why) > 0) {
        // The writer checks the plan before it creates anything.
        EDFWriter writer(copy, RecordingPass::channels(source), double(source->samplingRate()));
        if (!writer.isFileOpen()) {
            why = writer.errorString();
        } else {
            RecordingPass::prepareCopy(source, writer);
            const bool passed =
                RecordingPass::run(source, 1.0, [&writer](QList<QList<float>>& block) {
                    writer.writeData(block);
                    return true;
                });
            const bool annotated = RecordingPass::copyAnnotations(source, writer);
            // The close stands first in the chain so that it runs even when the pass or the
            // annotations failed.
            written = writer.close(true) && passed && annotated;
            if (!written)
                why = writer.errorString();
        }
    }
    // Only a reader opened here is closed; a borrowed one stays open for its holders.
    if (own)
        own->close();
    if (written && !putInPlace(copy, to)) {
        written = false;
        why = QStringLiteral("cannot put the copy in place of ") + to;
    }
    if (!written) {
        EdfAnnotationFile::Remove(copy);
        qDebug().noquote() << "EDFReaderDepo: resave of" << from << "failed," << why;
    }
    return written;
}
