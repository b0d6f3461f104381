#pragma once

#include "sync/NetworkSyncModel.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class NetworkSyncSettings;
class SyncCopyBook;
class SyncIdentity;
class SyncLanding;
class SyncLocalIndex;
class SyncPeerConnection;
struct SyncPeerRecord;

// One peer's pass, a state per sync step: its project names and who it is, its file
// lists (the last ones kept while it builds new ones), then the files this computer
// lacks, brought by the landing stage, with what could not be brought up to date and
// what was kept here told on the peer's record. Runs on the sync worker.
class SyncPeerPass
{
public:
    struct Host
    {
        const QList<SyncProject>& projects;
        SyncLocalIndex& index;
        SyncLanding& landing;
        SyncCopyBook& book;
        NetworkSyncSettings& settings;
        const NetworkSyncModel::Options& options;
        const std::atomic<bool>& stopping;
        SyncIdentity& identity;
        // The peer's record changed in a way the page shows.
        std::function<void(const QString& peer)> changed;
        // This computer takes a new installation id.
        std::function<void()> renewId;
    };

    explicit SyncPeerPass(Host host);

    // The work of one step for the peer by its state; true when the peer was pulled to
    // the end, which ends the step.
    // `steadyNowMs`: the steady clock, which waits between passes are measured by.
    bool step(SyncPeerConnection& peer, SyncPeerRecord& record, qint64 steadyNowMs);

    // The peer's own files come from it; its copies from the computer it names, unless
    // that is no computer or the peer itself.
    static SyncComputer originOf(const QString& path, const SyncComputer& named,
                                 const SyncComputer& peer);

private:
    void askProjects(SyncPeerConnection& peer, SyncPeerRecord& record, qint64 steadyNowMs);
    // Who answered: false when it is this computer, or goes by an id it shares with this
    // computer or another peer, whose files are then taken from neither.
    bool tellsApart(SyncPeerConnection& peer, SyncPeerRecord& record, const QJsonObject& answer,
                    const SyncComputer& identity, qint64 steadyNowMs);
    // Marks how the peer shares an id on its record; whether that changed the mark.
    bool setSharedId(SyncPeerRecord& record, NetworkSyncModel::SharedId sharedId,
                     const QString& twinOf = QString());
    // The origin, lineage and writer of a peer's file (at `path` there) as this computer
    // knows them: a computer that renewed its id is known by the new one.
    void current(SyncFileEntry& file, const QString& path, const SyncComputer& peer) const;
    void askLists(SyncPeerConnection& peer, SyncPeerRecord& record, qint64 steadyNowMs);
    // A project's whole file list, page by page as the peer gives it, each handed to
    // `take` as it comes, which tells what its entries hold in memory; `listBytes` counts
    // what the lists of the pass took so far. TooLong: more than a pass holds; Stuck: a
    // page that does not go on from the one before.
    enum class ListOutcome { Listed, NotReady, NoList, TooLong, Stuck };
    ListOutcome askList(SyncPeerConnection& peer, const QString& project, const QString& selfId,
                        qint64& listBytes,
                        const std::function<qint64(const QJsonArray&)>& take);
    // The pass ends without the lists, told on the peer's record, and waits as one that
    // ended does.
    void failLists(SyncPeerRecord& record, const QString& project,
                   NetworkSyncModel::ListFault fault, qint64 steadyNowMs);
    bool fetchFiles(SyncPeerConnection& peer, SyncPeerRecord& record);
    NetworkSyncModel::FetchOutcome fetchEntry(SyncPeerConnection& peer, const SyncProject& project,
                                              SyncPeerRecord& record, const SyncEntryPtr& entry);
    void setState(SyncPeerRecord& record, NetworkSyncModel::ClientSyncState state, bool notify);
    void addProblem(SyncPeerRecord& record, const NetworkSyncModel::SyncProblem& problem);
    // What the pass could not bring, or kept, becomes what the page shows.
    void tellProblems(SyncPeerRecord& record);
    // The transfer as the page sees it, told at most a few times a second.
    void tellTransfer(SyncPeerRecord& record,
                      const std::function<void(NetworkSyncModel::SyncTransfer&)>& change,
                      bool now);
    // Copies of a peer's own files, identical to them, learn their origin and content.
    void learnRecords(const SyncPeerRecord& record);
    const SyncProject* findProject(const QString& name) const;

    Host host;
};
