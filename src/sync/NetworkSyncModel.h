#pragma once

#include "sync/SyncComputer.h"
#include "sync/SyncFileEntry.h"
#include "sync/SyncPeerConnection.h"
#include "sync/SyncProject.h"
#include "sync/SyncReplacedStore.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class NBackgroundThread;
class NetworkSyncSettings;
class RangeBodies;
class PeerDiscovery;
class SyncCopyBook;
class SyncDiskRoom;
class SyncIdentity;
class SyncLanding;
class SyncReplacedStore;
class SyncLocalIndex;
class SyncPeerPass;
struct SyncPeerRecord;

// The network-sync engine: its settings, peer discovery, and a worker thread that runs
// one sync step about every second through its stages: the index of this computer's
// project files (SyncLocalIndex), then, with "Enabled" and "ServerMode" on, a pass over
// every enabled, recently announced peer, one state per step (SyncPeerPass): its project
// names, its file lists, then the files this computer lacks by path and content, which
// land below the project's "Shared" folder (SyncLanding) with a record of where each
// came from (SyncCopyBook).
//
// The worker writes the index, the peer records and the entries' synced flags; the GUI
// thread reads them through the copying accessors below.
class NetworkSyncModel : public QObject
{
    Q_OBJECT
public:
    enum ClientSyncState {
        Client_UnknownState = 0,
        Client_AskedForProjects = 1,
        Client_AskedForStructure = 2,
        Client_FetchingFiles = 3,
        Client_Synced = 4,
    };
    Q_ENUM(ClientSyncState)

    // Why a peer's file was not brought up to date in the last pass, or what was kept.
    enum ProblemReason {
        // Below the peer's "Shared" folder, without the computer it came from.
        Problem_OriginUnknown,
        // A different file under that name here, which the peer may not replace.
        Problem_InTheWay,
        // The peer named a place outside its project or a file of no record.
        Problem_PathRefused,
        Problem_WrongContent,
        Problem_NoRoom,
        Problem_NotWritten,
        // The peer answered, but not with the file.
        Problem_NotSent,
        // A copy here whose origin this computer does not know: it is kept.
        Problem_UnknownHere,
        // An EDF or BDF file shorter than its header says, or than a header, would replace
        // a whole copy.
        Problem_CutShort,
        // The copy was changed here since it came, and the source's is as it came: kept.
        Problem_ChangedHere,
        // Changed here and at the source: the source's taken, this computer's kept aside.
        Problem_Conflict,
    };
    Q_ENUM(ProblemReason)

    struct SyncProblem
    {
        QString project;
        // As the peer names it, inside its project folder.
        QString path;
        ProblemReason reason = Problem_NotSent;
        // A conflict: where this computer's version was kept, inside the project folder,
        // the computer whose change it holds and the one whose change was taken (names).
        QString keptAs;
        QString keptBy = {};
        QString takenBy = {};
        // No room: what the disk had free, and the room kept free there.
        qint64 freeBytes = -1;
        qint64 keptFreeBytes = 0;
    };

    // The file a peer is sending, and the pass it belongs to.
    struct SyncTransfer
    {
        QString project;
        // Inside the project folder, as the peer names it; empty while nothing comes.
        QString path;
        qint64 done = 0;
        qint64 size = 0;
        // The peer stopped answering while sending it; until bytes come again.
        bool stalled = false;
        int filesDone = 0;
        int files = 0;
        qint64 bytesDone = 0;
        qint64 bytes = 0;
    };

    // Why a pass took none of a peer's file lists: each waits like a pass that ended before
    // they are asked again.
    enum ListFault {
        ListFault_None,
        // Its lists, all pages together, take more than a pass holds of them.
        ListFault_TooLong,
        // A page of a list did not go on from where the one before ended.
        ListFault_Stuck,
    };
    Q_ENUM(ListFault)

    // Which of two installations that went by one id took a new one, or that a peer shares
    // its id with another, or is this computer.
    enum SharedId {
        SharedId_None,
        SharedId_TookNew,
        SharedId_PeerTakesNew,
        // Told by this peer that another computer goes by this computer's id.
        SharedId_ToldTookNew,
        // The peer and another answer with one id: nothing of theirs is taken meanwhile.
        SharedId_Twins,
        SharedId_Itself,
    };

    // What the engine knows of one peer (a copy; the entries are shared).
    struct SyncClient
    {
        QString name;
        qint64 lastSyncedMs = 0;
        QStringList projects;
        ClientSyncState state = Client_UnknownState;
        SyncStructure structure;
        // Of the last pass.
        QList<SyncProblem> problems;
        // Copies changed here and at the source in this run: this computer's versions,
        // kept beside them.
        QList<SyncProblem> conflicts;
        // The peer answered that its lists are being built; the last ones are kept.
        bool peerBuilding = false;
        SyncTransfer transfer;
        // The peer went by this computer's installation id, or by another peer's.
        SharedId sharedId = SharedId_None;
        // The other peer that answered with its id.
        QString twinOf;
        // Why its lists were not taken in the last pass, and the project whose list it was.
        ListFault listFault = ListFault_None;
        QString listFaultProject;
    };

    // How a fetch ended: Done also covers a file that stays unsynced (wrong
    // content, refused path, differing file in the way) and is not tried
    // again in this pass; Failed is tried again; Unreachable ends the pass.
    enum FetchOutcome { FetchDone, FetchFailed, FetchUnreachable };

    // The fixed waits and limits; tests shorten them.
    struct Options
    {
        QString settingsFile = QStringLiteral("NetworkSync.xml");
        // Empty: the standard projects.
        QList<SyncProject> projects;
        unsigned stepPeriodMs = 1000;
        int probeIntervalMs = 2000;
        qint64 reindexAfterMs = 30000;
        qint64 resyncAfterMs = 30000;
        qint64 peerFreshMs = 60000;
        // A file changed this recently may still be being written: offered later.
        qint64 quietMs = 5000;
        // An EDF or BDF file still counting -1 records is offered only once left
        // alone this long: its writer died.
        qint64 unfinishedQuietMs = 600000;
        // Empty: "NetworkSyncOrigins.json" beside the settings file.
        QString originsFile;
        int requestTimeoutMs = SyncPeerConnection::DefaultTimeoutMs;
        // Records a peer is asked for in one page of a file list.
        int listPageRecords = SyncPeerConnection::ListPageRecords;
        // The most memory a peer's file lists may take in one pass, all pages and projects
        // together, counted as each page comes (at least the page's text): a bound on what
        // a peer that pages on for ever can take, far above a lab's archive (100,000 files
        // of records with their logs take under a third of it).
        qint64 maxListBytes = qint64(256) << 20;
        int triesPerEntry = 3;
        // Off: nothing runs sync steps but the caller.
        bool startWorker = true;
        // How long a version replaced by a newer one is kept aside.
        qint64 keepReplacedMs = qint64(30) * 24 * 3600 * 1000;
        // The most the versions kept aside may take, all projects together; the oldest go
        // first.
        qint64 maxReplacedBytes = qint64(4) << 30;
        // Files unchanged in size and times are hashed again once this long has passed.
        qint64 fullRehashAfterMs = qint64(6) * 3600 * 1000;
        // How long a peer whose lists are being built is waited for before its pass
        // goes on with the lists it gave last.
        qint64 peerBuildingWaitMs = 120000;
        // The room a copy leaves free on its disk, for the records made here.
        qint64 keepFreeBytes = RecordRoomBytes;
        // What a folder's disk has free (-1: not known); empty: the system's. Tests fill a
        // disk without writing.
        std::function<qint64(const QString& folder)> freeBytes;
        // Called on the worker before it hashes a file for the index; tests slow it.
        std::function<void(const QString& path)> beforeHash;
        // Called on the worker when a new version has come, before it is checked once
        // more against the copy it replaces; tests change the copy there.
        std::function<void(const QString& path)> beforeReplace;
        // Called on the worker once a new version's record is in the copy book's journal,
        // before the version takes the copy's place; tests stop the program there.
        std::function<void(const QString& path)> afterJournal;
        // The port of a peer's server; empty: the port of the settings for every peer.
        std::function<int(const QString& peer)> peerPortOf;
        // The wall clock, for the times shown and written into names; empty: the
        // system's. Tests set it back and forth, as users and time servers do.
        std::function<qint64()> wallClock;

        qint64 wallNowMs() const;
        // A clock no one sets: what waits and ages are measured by.
        static qint64 steadyNowMs();
    };

    // The room kept free on every disk a copy lands on, where the records made on this
    // computer go: an hour of a 1080p camera record at 30 frames a second as the recorder
    // writes it at normal quality from a noisy sensor (7.7 Mbit/s; at the default, low
    // quality, 0.7 Mbit/s, many hours; at the very highest, 80 Mbit/s, some 7 minutes),
    // measured on a lit maze with an animal moving over it.
    static constexpr qint64 RecordRoomBytes = qint64(4) << 30;
    static constexpr qint64 ChunkSize = 32768;
    // Ranges of one file asked for at once.
    static constexpr int RangesInFlight = 32;
    static constexpr int MaxPeerProjects = 64;
    // Lines of problems a peer's record keeps per pass.
    static constexpr int MaxProblems = 200;

    explicit NetworkSyncModel(QObject* parent = nullptr);
    explicit NetworkSyncModel(Options options, QObject* parent = nullptr);
    // Stops the worker first.
    ~NetworkSyncModel() override;

    NetworkSyncSettings* settings() const { return settingsObject; }
    PeerDiscovery* discovery() const { return discoveryObject; }
    QString localHostName() const;
    QString localIPv4() const;
    QMap<QString, qint64> lastSeen() const;
    // Stops probing; the socket goes on answering.
    void stopDiscovery();
    // Stops probing and the worker; a request or hash in progress gives up at
    // once, and the call returns when the step has ended.
    void shutdown();
    bool isWorking() const;

    const SyncProject* findProject(const QString& name) const;
    QStringList projectNames() const;

    SyncEntryList projectEntries(const QString& project) const;
    // A page of them by path, as peers ask a long list (SyncLocalIndex::page).
    SyncEntryList projectPage(const QString& project, const QString& after, int count,
                              bool& more) const;
    SyncStructure localFiles() const;
    // A rebuild asked for or running; the index built last is served meanwhile.
    bool isBuilding() const;
    // Whether an index has been built: file lists are answered from then on.
    bool isIndexReady() const;
    qint64 lastRebuild() const;
    void requestRebuild();
    // Builds the index anew when asked to; runs in the worker.
    void rebuildIndex();
    // An empty project searches every project in name order.
    SyncEntryPtr findEntryByHash(const QString& hash, const QString& project,
                                 QString* foundProject) const;
    // The entry's path inside its project folder; a companion named by its
    // extension takes its record's path. Empty when unknown.
    QString entryRelativePath(const SyncEntryPtr& entry, const QString& project) const;
    QString entryFullPath(const SyncEntryPtr& entry, const QString& project) const;
    // Copies below "Shared" that are offered to no one because where they came from is
    // not known, as "project/path".
    QStringList copiesOfUnknownOrigin() const;
    // The versions replaced by newer ones and kept aside for a while: how many, how much.
    int replacedVersions() const;
    qint64 replacedBytes() const;
    // Each of them, as they are counted now.
    QList<SyncReplacedStore::Held> replacedHeld() const;
    // The next step removes the versions kept aside that `counted` names, as they were
    // counted: none kept or changed since. Any thread.
    void emptyReplaced(const QList<SyncReplacedStore::Held>& counted);

    // A version of a copy kept beside it when it changed here, or on another computer,
    // and elsewhere too.
    struct ConflictCopy
    {
        // "project/path".
        QString path;
        // The path of the copy it was kept from, inside the project folder.
        QString copyOf;
        // The computer whose change it holds; empty: this computer.
        QString keptBy;
    };
    // The conflict copies here, also those of earlier runs.
    QList<ConflictCopy> conflictCopies() const;
    // Why the record of copies cannot be read; empty while it can. Nothing is synced then.
    QString copyBookError() const;

    // This run of the program, told with its id so that no one takes it for another.
    QString run() const;
    // A peer asked for the projects as the installation `id` from run `run`; it was told
    // that run `twinRun` goes by `twinId` too (empty: it was not). GUI thread.
    void heardAsker(const QHostAddress& address, const QString& id, const QString& run,
                    const QString& twinRun, const QString& twinId);

    // The record of a peer; state Client_UnknownState when there is none.
    SyncClient client(const QString& name) const;

    // Whether this computer answers sync requests from that address: sync is
    // enabled and the address is the one of an enabled found computer.
    bool isPeerAllowed(const QHostAddress& address) const;
    // The enabled found computers at that address.
    QStringList enabledPeersAt(const QHostAddress& address) const;

    // One pass of the worker.
    void syncStep();
    void startWorker();
    // Brings a peer's file to its place below "Shared": a file there is replaced only by
    // a newer version from the computer it came from, which this peer must be, and only
    // while it is as it came; `problem` says why a file stays as it was.
    FetchOutcome downloadFile(SyncPeerConnection& peer, const SyncProject& project,
                              const QString& computerName, const SyncEntryPtr& entry,
                              const QString& relativePath, ProblemReason* problem = nullptr);

signals:
    void filesBuildingChanged(bool building);
    void clientStateChanged(QString computerName);
    // Emitted by the worker after every step.
    void stepFinished();

private:
    void step();
    // Once, on the thread that runs the steps: reads the copy book and removes the
    // partial files an earlier run left.
    void prepare();
    // Writes the copy book whole once enough changed; its journal keeps the rest.
    void saveCopies();
    // This computer takes a new installation id: its own files go by it. Worker.
    void renewId();
    // Sets how a peer shares this computer's id on its record, as the page shows it.
    void markSharedId(const QString& peer, SharedId sharedId);

    Options options;
    QList<SyncProject> projects;
    NetworkSyncSettings* settingsObject = nullptr;
    PeerDiscovery* discoveryObject = nullptr;
    std::unique_ptr<NBackgroundThread> worker;

    mutable QMutex clientLock;
    QMap<QString, std::shared_ptr<SyncPeerRecord>> clients;

    // The stages, used by the worker; the index and the records also answer the GUI thread.
    std::unique_ptr<SyncCopyBook> copies;
    std::unique_ptr<SyncIdentity> identity;
    mutable QMutex bookErrorLock;
    QString bookError;
    std::unique_ptr<SyncLocalIndex> index;
    std::unique_ptr<SyncReplacedStore> replaced;
    std::unique_ptr<SyncDiskRoom> room;
    std::unique_ptr<SyncLanding> landing;
    std::unique_ptr<SyncPeerPass> pass;
    // The buffers answers are read into, kept by the worker from one pull to the next.
    std::unique_ptr<RangeBodies> bodies;
    bool prepared = false;
    std::atomic<bool> stopping{false};
    mutable QMutex emptyingLock;
    std::optional<QList<SyncReplacedStore::Held>> emptying;
};
