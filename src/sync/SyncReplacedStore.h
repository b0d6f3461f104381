#pragma once

#include "sync/SyncProject.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>

class SyncDiskRoom;

// The store of versions that newer ones replaced, below each project's "Shared" folder:
// one folder per replacement, named by the time it was made. Each version ages by the
// time that passed on this computer's steady clock since it was kept, whatever the wall
// clock did meanwhile (its ages are kept in a file of their own across runs, and the time
// between runs counts while the computer was not started again); the store
// is bounded in size, gives way first when the disk is full, and is emptied on request.
// Used by the sync worker alone; its totals may be read from any thread.
class SyncReplacedStore
{
public:
    struct Limits
    {
        qint64 keepMs = 0;
        qint64 maxBytes = 0;
    };

    // `agesFile` empty: ages are not kept across runs.
    SyncReplacedStore(const QList<SyncProject>& projects, QString agesFile, Limits limits);

    // One version kept aside, as the page counts it: the store's folder it lies in, when it
    // was kept by the steady clock, and its bytes.
    struct Held
    {
        QString key;
        qint64 keptAtMs = 0;
        qint64 bytes = 0;
        bool operator==(const Held& other) const = default;
    };

    // Hard-links the copy at `relativePath` below "Shared" into a new folder of the store
    // (copies it where links are not to be had), named by the wall clock at `wallNowMs`
    // (-1: the system's); the absolute path kept, empty when it could not be kept. With
    // `folder` naming a folder of the store kept in this run, into that one, so that a
    // record and its companions are one version; an empty `folder` learns the new one.
    QString keep(const SyncProject& project, const QString& relativePath, qint64 wallNowMs = -1,
                 QString* folder = nullptr);
    // Removes the versions past their time, then the oldest beyond the size bound.
    // `wallNowMs` ages only folders of earlier versions of the program, named by the
    // clock alone.
    void clean(qint64 wallNowMs);
    // Removes the oldest versions kept on the disk of `folder` until `bytes` more fit
    // there beside the room kept free; whether they do.
    bool makeRoom(const QString& folder, qint64 bytes, qint64 wallNowMs,
                  const SyncDiskRoom& room);
    // Removes the versions of `only` that are still as they were counted; the versions
    // kept since, or changed since, stay.
    void empty(qint64 wallNowMs, const QList<Held>& only);

    qint64 bytes() const { return totalBytes; }
    int versions() const { return totalVersions; }
    // What the store holds, as its totals count it. Any thread.
    QList<Held> held() const;

private:
    struct Kept
    {
        QString folder;
        QString storeRoot;
        // When it was kept, by the steady clock of this computer.
        qint64 keptAtMs = 0;
        qint64 bytes = 0;
    };

    // The steady clock, counted from the computer's start, which ages are measured by.
    qint64 steadyNowMs() const;

    // Once a run: the ages kept by the runs before.
    void loadAges();
    // Finds the folders of the store; one it did not keep is aged by the time in its name.
    void scan(qint64 wallNowMs);
    // False when the folder, or part of it, is still there.
    bool remove(const QString& key);
    void publish();
    void saveAges();

    const QList<SyncProject>& projects;
    const QString agesFile;
    const Limits limits;
    // Project and folder name -> the version kept there.
    QMap<QString, Kept> kept;
    bool agesLoaded = false;
    // Failures already told on the console: a folder that cannot be removed is found again
    // at every scan, and the ages are saved at every version kept; each is told once, not
    // for each file of every pass.
    QSet<QString> toldStuck;
    bool toldAgesFailure = false;
    mutable QMutex heldLock;
    QList<Held> heldNow;
    std::atomic<qint64> totalBytes{0};
    std::atomic<int> totalVersions{0};
};
