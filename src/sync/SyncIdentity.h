#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

// Tells computers apart that go by one installation id (a copied settings folder, a cloned
// computer): each run of the program has a token of its own, told with its id, so that a
// computer that asks itself knows it, and one that hears its own id or two peers with one
// id from other runs knows they are others. Decides which of two such installations takes
// a new id: the one that asks first, the greater run when both asked each other, or the
// one a third computer tells, which takes files from the other. The server side (GUI
// thread) tells what askers said; the rest is the sync worker's.
class SyncIdentity
{
public:
    // `windowMs`: how long an answer counts as from a computer that still runs.
    explicit SyncIdentity(qint64 windowMs);

    // This run of the program.
    const QString& run() const { return ownRun; }

    // An asker went by this computer's id from another run (GUI thread).
    void askedBy(const QString& run, qint64 steadyNowMs);
    // Whether that run asked this computer with its id lately.
    bool wasAskedBy(const QString& run, qint64 steadyNowMs) const;
    // A third computer told that run `other` goes by `id` too (GUI thread).
    void toldOfTwin(const QString& id, const QString& other);
    // The id a third computer said another run shares, when this computer is the one to
    // take a new id for it: not when that run asked this computer with the id (an asker
    // takes a new id itself). Empty: none since the last call.
    QString takeTold(qint64 steadyNowMs);
    // Whether this computer, asking a run that goes by its id, takes a new id itself: yes,
    // unless that run asked it too and is the one whose run is greater, or this computer
    // took a new id for that run already (a peer that answers with whatever id it is
    // asked with is no clone: a new id would not part them).
    bool renewsAgainst(const QString& otherRun, qint64 steadyNowMs) const;
    // This computer took a new id for the run (or place) `other`.
    void renewedFor(const QString& other);

    struct Twin
    {
        // The found name of the other peer and its run.
        QString peer;
        QString run;
        // This peer is the one to be told: the other is the one files were taken from,
        // or was heard first.
        bool tellThis = false;
    };
    // A peer (its found name and where it answered) answered with `id` from run `run`:
    // the other peer that answered with that id from another run and another place while
    // both ran, if any.
    Twin heard(const QString& id, const QString& run, const QString& peer,
               const QString& endpoint, qint64 steadyNowMs);
    // Files were taken from run `run` under `id`.
    void tookFrom(const QString& id, const QString& run);
    // Whether another run than `run` still answers with `id` from elsewhere.
    bool othersGoBy(const QString& id, const QString& run, qint64 steadyNowMs) const;
    // The run that went by `oldId` goes by another id now.
    void renewed(const QString& oldId, const QString& run);
    // The run files were taken from under `id` in this run; empty: none.
    QString tookFrom(const QString& id) const { return takenFrom.value(id); }

private:
    struct Heard
    {
        QString run;
        QString peer;
        QString endpoint;
        qint64 firstMs = 0;
        qint64 lastMs = 0;
    };

    const qint64 windowMs;
    const QString ownRun;
    // Worker only.
    QHash<QString, QList<Heard>> answers;
    QHash<QString, QString> takenFrom;
    QSet<QString> renewedForRuns;
    // Written by the server side.
    mutable QMutex lock;
    QHash<QString, qint64> askers;
    QString toldId;
    QString toldRun;
};
