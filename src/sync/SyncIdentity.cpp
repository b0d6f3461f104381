/*
 * Tells when two runs go by the same id and settles which of them gives it up. Runs that asked
 * this one are remembered with their times, answers heard are listed per id, and both count only
 * for windowMs. The lock guards the askers and the told pair; the other collections are used
 * without it, so calls that touch them must not overlap.
 */
#include "sync/SyncIdentity.h"

#include <QMutexLocker>
#include <QUuid>

#include <algorithm>
#include <utility>

SyncIdentity::SyncIdentity(qint64 window)
    : windowMs(window), ownRun(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

void SyncIdentity::askedBy(const QString& run, qint64 steadyNowMs)
{
    QMutexLocker locked(&lock);
    // A flood of runs cannot grow it: the oldest goes.
    if (askers.size() >= 64 && !askers.contains(run)) {
        // Only a new run pushes one out; a known run just has its time renewed, so the map stays
        // at 64 entries at most.
        auto oldest = askers.begin();
        for (auto it = askers.begin(); it != askers.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        askers.erase(oldest);
    }
    askers.insert(run, steadyNowMs);
}

bool SyncIdentity::wasAskedBy(const QString& run, qint64 steadyNowMs) const
{
    QMutexLocker locked(&lock);
    const auto it = askers.constFind(run);
    return it != askers.cend() && steadyNowMs - it.value() <= windowMs;
}

void SyncIdentity::toldOfTwin(const QString& id, const QString& other)
{
    // A report that names this very run is no twin. Only one report is held, so a later one
    // replaces it.
    if (other == ownRun || id.isEmpty())
        return;
    QMutexLocker locked(&lock);
    toldId = id;
    toldRun = other;
}

QString SyncIdentity::takeTold(qint64 steadyNowMs)
{
    QString id;
    QString run;
    {
        // Takes the report out in one step, so it is handed over once at most. The lock is
        // released before wasAskedBy, which takes it again.
        QMutexLocker locked(&lock);
        id = std::exchange(toldId, QString());
        run = std::exchange(toldRun, QString());
    }
    // A report about a run that itself asked this one lately is dropped, not kept for later.
    return id.isEmpty() || wasAskedBy(run, steadyNowMs) ? QString() : id;
}

// With runs "a" and "b" that asked each other, "a" gets false and "b" gets true, so one renews. If
// the other run has not asked lately, this one renews, but not again for a run already in
// renewedForRuns.
bool SyncIdentity::renewsAgainst(const QString& otherRun, qint64 steadyNowMs) const
{
    if (renewedForRuns.contains(otherRun))
        return false;
    // Both asked: one of the two, the same one whichever side judges.
    return !(wasAskedBy(otherRun, steadyNowMs) && ownRun < otherRun);
}

void SyncIdentity::renewedFor(const QString& other)
{
    renewedForRuns.insert(other);
}

SyncIdentity::Twin SyncIdentity::heard(const QString& id, const QString& run,
                                       const QString& peer, const QString& endpoint,
                                       qint64 steadyNowMs)
{
    QList<Heard>& list = answers[id];
    // Goes backwards so that a removal does not shift the entries still to be checked.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (steadyNowMs - list.at(i).lastMs > windowMs)
            list.removeAt(i);
    }
    Heard* self = nullptr;
    for (Heard& heard : list) {
        if (heard.run == run)
            self = &heard;
    }
    if (!self) {
        // Appending may move the list's storage, so the pointer is taken afterwards. The first
        // time stays fixed from here on, while the last one moves with each answer.
        list.append(Heard{run, peer, endpoint, steadyNowMs, steadyNowMs});
        self = &list.last();
    }
    self->peer = peer;
    self->endpoint = endpoint;
    self->lastMs = steadyNowMs;
    Twin twin;
    for (const Heard& other : std::as_const(list)) {
        // A computer started again answers from another run at the same place, or under
        // the same found name.
        if (other.run == run || other.peer == peer || other.endpoint == endpoint)
            continue;
        twin.peer = other.peer;
        twin.run = other.run;
        // The run the id was taken from keeps it and the other is told. Failing that, the run
        // first heard later is told: 2000 against 1000 tells the one at 2000. Equal times go by
        // the greater run, so the choice is the same whichever of the two answers.
        const QString taken = takenFrom.value(id);
        if (taken == other.run)
            twin.tellThis = true;
        else if (taken == run)
            twin.tellThis = false;
        else
            twin.tellThis = self->firstMs > other.firstMs
                            || (self->firstMs == other.firstMs && run > other.run);
        break;
    }
    return twin;
}

void SyncIdentity::tookFrom(const QString& id, const QString& run)
{
    if (!id.isEmpty() && !run.isEmpty())
        takenFrom.insert(id, run);
}

bool SyncIdentity::othersGoBy(const QString& id, const QString& run, qint64 steadyNowMs) const
{
    // Works on a copy and prunes nothing, so the age has to be checked here again.
    const QList<Heard> list = answers.value(id);
    return std::any_of(list.cbegin(), list.cend(), [&](const Heard& heard) {
        return heard.run != run && steadyNowMs - heard.lastMs <= windowMs;
    });
}

void SyncIdentity::renewed(const QString& oldId, const QString& run)
{
    const auto it = answers.find(oldId);
    if (it != answers.end()) {
        it->removeIf([&run](const Heard& heard) { return heard.run == run; });
    }
    // Cleared only when it names this run, as a claim by another run still stands.
    if (takenFrom.value(oldId) == run)
        takenFrom.remove(oldId);
}
