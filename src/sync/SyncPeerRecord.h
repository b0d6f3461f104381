#pragma once

#include "sync/NetworkSyncModel.h"
#include "sync/SyncComputer.h"

#include <QMutex>
#include <QString>
#include <QStringList>

// One peer as the sync worker pulls from it. `state` is what the GUI thread copies:
// the worker writes it under `lock` and reads it without; the rest is the worker's.
struct SyncPeerRecord
{
    explicit SyncPeerRecord(const QString& name) { state.name = name; }

    mutable QMutex lock;
    NetworkSyncModel::SyncClient state;

    // The peer as it tells of itself; the id stays empty for a peer of an older version.
    SyncComputer identity;
    // When the last pass ended, by the steady clock; -1: none yet.
    qint64 syncedSteadyMs = -1;
    // Projects whose lists the peer was still building, and since when (steady clock).
    QStringList awaited;
    qint64 awaitedSinceMs = 0;
    // When the last pass failed for a list it could not take, by the steady clock; -1: it
    // did not.
    qint64 listFaultSteadyMs = -1;
    // The console was told that a list did not come; told again only after lists came.
    bool noListTold = false;
    // When the page last heard of the transfer (steady clock).
    qint64 toldProgressMs = 0;
    // Of the pass under way, told once it ends.
    QList<NetworkSyncModel::SyncProblem> passProblems;
    // The peer answered from this computer's own run, at this place: not asked again
    // while it is found there.
    QString itselfAt;
    // Told at the next ask: another run goes by the peer's id (the run, and the id).
    QString tellTwinRun;
    QString tellTwinId;
};
