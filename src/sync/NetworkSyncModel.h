#pragma once

#include "sync/SyncFileEntry.h"
#include "sync/SyncPeerConnection.h"
#include "sync/SyncProject.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class NBackgroundThread;
class NetworkSyncSettings;
class PeerDiscovery;
class SyncOrigins;

// The network-sync engine: its settings, peer discovery, the index of this
// computer's project files, and a worker thread that runs one sync step
// about every second. With "Enabled" and "ServerMode" on, a step pulls from
// every enabled, recently announced peer, one state per step: its project
// names, its file lists, then the files this computer lacks (by MD5), which
// land below the project's "Shared" folder.
//
// The worker writes the index, the peer records and the entries' synced
// flags; the GUI thread reads them through the copying accessors below.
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

    // Why a peer's file was not brought up to date in the last pass.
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
    };
    Q_ENUM(ProblemReason)

    struct SyncProblem
    {
        QString project;
        // As the peer names it, inside its project folder.
        QString path;
        ProblemReason reason = Problem_NotSent;
    };

    // What the engine knows of one peer (a copy; the entries are shared).
    struct SyncClient
    {
        QString name;
        qint64 lastSyncedMs = 0;
        QStringList projects;
        ClientSyncState state = Client_UnknownState;
        SyncStructure structure;
        // Of the current pass, or the last one.
        QList<SyncProblem> problems;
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
        int triesPerEntry = 3;
        // Off: nothing runs sync steps but the caller.
        bool startWorker = true;
    };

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
    SyncStructure localFiles() const;
    bool isBuilding() const { return rebuildRequested || building; }
    qint64 lastRebuild() const { return lastRebuildMs; }
    void requestRebuild() { rebuildRequested = true; }
    // Builds the index anew when asked to; runs in the worker.
    void rebuildIndex();
    // An empty project searches every project in name order.
    SyncEntryPtr findEntryByHash(const QString& hash, const QString& project,
                                 QString* foundProject) const;
    // The entry's path inside its project folder; a companion named by its
    // extension takes its record's path. Empty when unknown.
    QString entryRelativePath(const SyncEntryPtr& entry, const QString& project) const;
    QString entryFullPath(const SyncEntryPtr& entry, const QString& project) const;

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
    // Fetches a file to its place below "Shared". A file already there is replaced
    // only by a newer version from the computer it came from, which this peer must
    // be; `problem` says why a file stays as it was.
    FetchOutcome downloadFile(SyncPeerConnection& peer, const SyncProject& project,
                              const QString& computerName, const SyncEntryPtr& entry,
                              const QString& relativePath, ProblemReason* problem = nullptr);

signals:
    void filesBuildingChanged(bool building);
    void clientStateChanged(QString computerName);
    // Emitted by the worker after every step.
    void stepFinished();

private:
    struct ClientRecord;

    void askProjects(SyncPeerConnection& peer, ClientRecord& client);
    void askStructure(SyncPeerConnection& peer, ClientRecord& client);
    // True when the peer was pulled to the end.
    bool fetchFiles(SyncPeerConnection& peer, ClientRecord& client);
    FetchOutcome fetchEntry(SyncPeerConnection& peer, const SyncProject& project,
                            ClientRecord& client, const SyncEntryPtr& entry);
    void addProblem(ClientRecord& client, const QString& project, const QString& path,
                    ProblemReason reason);
    // Copies below "Shared" whose origin was not kept learn it from the computer
    // that offers the same content under the same path as its own.
    void learnOrigins(const ClientRecord& client);
    // Removes the partial files an earlier run left below "Shared".
    void removeParts();
    void saveOrigins(bool now);
    void step();
    void setState(ClientRecord& client, ClientSyncState state, bool notify);
    void logUnsynced(const SyncStructure& structure) const;

    Options options;
    QList<SyncProject> projects;
    NetworkSyncSettings* settingsObject = nullptr;
    PeerDiscovery* discoveryObject = nullptr;
    std::unique_ptr<NBackgroundThread> worker;

    mutable QMutex clientLock;
    QMap<QString, std::shared_ptr<ClientRecord>> clients;

    mutable QMutex indexLock;
    SyncStructure localIndex;
    std::atomic<bool> rebuildRequested{true};
    // A rebuild reads the folders; a request made meanwhile asks for the next one.
    std::atomic<bool> building{false};
    std::atomic<qint64> lastRebuildMs{0};
    // When a file left out of the index for a recent change is quiet; 0: none.
    std::atomic<qint64> settlesAtMs{0};
    // The worker's alone.
    std::unique_ptr<SyncOrigins> origins;
    qint64 originsSavedMs = 0;
    bool partsRemoved = false;
    std::atomic<bool> stopping{false};
};
