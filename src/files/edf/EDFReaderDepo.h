#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class EDFReader;

// A holder's share of a cached reader: while any lease of a path lives, its reader stays
// open and in the cache; the last lease to go (with no owner key left) closes and drops
// it, and a dropped reader is freed once no lease holds it. Move-only; an empty lease
// holds nothing. GUI thread.
class EDFReaderLease
{
public:
    EDFReaderLease() = default;
    EDFReaderLease(EDFReaderLease&& other) noexcept;
    EDFReaderLease& operator=(EDFReaderLease&& other) noexcept;
    EDFReaderLease(const EDFReaderLease&) = delete;
    EDFReaderLease& operator=(const EDFReaderLease&) = delete;
    ~EDFReaderLease();

    // The path's reader (unopened until a holder opens it), null for an empty lease.
    EDFReader* get() const { return reader.get(); }
    EDFReader* operator->() const { return reader.get(); }
    EDFReader& operator*() const { return *reader; }
    explicit operator bool() const { return reader != nullptr; }
    QString path() const { return filePath; }
    QString key() const { return ownerKey; }

    // Gives the share back before the lease goes; the lease is empty afterwards.
    void release();

private:
    friend class EDFReaderDepo;
    EDFReaderLease(QString path, QString key, std::shared_ptr<EDFReader> reader);

    QString filePath;
    QString ownerKey;
    std::shared_ptr<EDFReader> reader;
};

// The process-wide cache of recording readers: the handle layer opens a path only once,
// so every user of a file asks here for the path's single reader, and the reader is
// closed when its last holder lets go. Holders take a lease (lease()), which lets go by
// itself; the older calls reader() and close() register and release an owner key by
// hand, and a reader handed out that way is never freed. GUI thread only.
class EDFReaderDepo : public QObject
{
    Q_OBJECT
public:
    static EDFReaderDepo* Instance();

    // A lease on the path's reader, created unopened for a new path; the holder opens
    // it (open() is harmless when it is open already) and checks the result. The key
    // names the holder.
    EDFReaderLease lease(const QString& path, const QString& key);

    // The path's reader, created unopened for a new path, with the key registered (each
    // key once); the caller opens it and releases the key with close(path, key).
    EDFReader* reader(QString path, QString key);
    // Releases one key; the last key closes and drops the reader unless a lease holds it.
    void close(QString path, QString key);
    // Closes and drops the reader whatever holds it; leases keep a closed reader.
    void closeEvery(QString path);
    void closeAll();
    QStringList openedFiles() const;
    // The cached reader of the path when it is open, else null; registers no key.
    EDFReader* openedReader(const QString& path) const;
    // The keys that hold the path: registered keys first, then one per lease.
    QStringList holders(const QString& path) const;

    // A copy of an EDF file through the recording writer with the source's channel ranges,
    // annotations and patient data, written beside the target and put in its place only
    // when complete (to may be from). False when less than a second or not all of it
    // could be copied; the target is then untouched.
    static bool resave(QString from, QString to);

protected:
    void close(EDFReader* reader);

private:
    friend class EDFReaderLease;

    struct Entry
    {
        std::shared_ptr<EDFReader> reader;
        QStringList keys;
        QStringList leaseKeys;
        // A raw pointer went out through reader(): the object must outlive the cache entry.
        bool handedOut = false;
    };

    explicit EDFReaderDepo(QObject* parent = nullptr);
    Entry& entry(const QString& path);
    void releaseLease(const QString& path, const QString& key, const EDFReader* reader);
    void drop(const QString& path);

    QMap<QString, Entry> entries;
    // Dropped readers whose raw pointers may still be held; they only report failures.
    std::vector<std::shared_ptr<EDFReader>> retired;
};
