#pragma once

#include "core/settings/NTSettings.h"
#include "sync/SyncComputer.h"
#include "sync/SyncProject.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

// The settings of network sync ("NetworkSync.xml") with the two peer lists in
// memory: computers found on the network (name -> IPv4 address) and those the
// user enabled for syncing. The GUI thread writes the lists, the sync worker
// reads them, so they are reached only through the locked accessors below.
class NetworkSyncSettings : public NTSettings
{
    Q_OBJECT

    // All of them decide what this computer serves and to whom: never changed by
    // a server command.
    NT_SETTING(bool, Enabled, false)
    NT_INFO(Enabled, Protected, "true")
    NT_SETTING(bool, ServerMode, false)
    NT_INFO(ServerMode, Protected, "true")
    NT_SETTING(QString, EnabledFoldersStr, "")
    NT_INFO(EnabledFoldersStr, Protected, "true")
    NT_INFO(EnabledFoldersStr, NotVisible, "true")
    NT_SETTING(QString, EnabledClientsStr, "")
    NT_INFO(EnabledClientsStr, Protected, "true")
    NT_INFO(EnabledClientsStr, NotVisible, "true")
    NT_SETTING(QString, FoundClientsStr, "")
    NT_INFO(FoundClientsStr, Protected, "true")
    NT_INFO(FoundClientsStr, NotVisible, "true")
    // Where probes and announcements go; a directed broadcast (or a single
    // address) keeps discovery on one network.
    NT_SETTING(QString, BroadcastAddress, "255.255.255.255")
    NT_INFO(BroadcastAddress, Protected, "true")
    NT_INFO(BroadcastAddress, Description, "BroadcastAddressDescription")
    NT_NUMBER(int, DiscoveryPort, 57116, 1, 65535, 1)
    NT_INFO(DiscoveryPort, Protected, "true")
    NT_NUMBER(int, PeerHttpPort, 9475, 1, 65535, 1)
    NT_INFO(PeerHttpPort, Protected, "true")
    NT_INFO(PeerHttpPort, Description, "PeerHttpPortDescription")
    // Empty: the host name. Two instances on one host need names of their own.
    NT_SETTING(QString, ComputerName, "")
    NT_INFO(ComputerName, Protected, "true")
    NT_INFO(ComputerName, NotVisible, "true")
    // Made once by the installation; it stays when the computer is renamed, so the
    // computers it syncs with know it for the same one.
    NT_SETTING(QString, InstallationId, "")
    NT_INFO(InstallationId, Protected, "true")
    NT_INFO(InstallationId, NotVisible, "true")
    // The ids this installation went by before it took a new one (another went by the
    // same), latest first, joined by ";": its copies elsewhere follow it.
    NT_SETTING(QString, FormerInstallationIds, "")
    NT_INFO(FormerInstallationIds, Protected, "true")
    NT_INFO(FormerInstallationIds, NotVisible, "true")

public:
    // Does not read the file; the owner calls reload().
    explicit NetworkSyncSettings(QString fileName = QStringLiteral("NetworkSync.xml"),
                                 QObject* parent = nullptr);

    // The standard projects, folders below the user's documents and the local
    // application-data folder as the platform names them now.
    static QList<SyncProject> Projects();

    // A name a peer may carry: 1 to 64 characters, none of ":", ";", "@" or a
    // control character, so that the stored lists stay parseable.
    static bool isValidComputerName(const QString& name);

    QMap<QString, QString> foundClients() const;
    // Adds or updates one found computer; false when the list is full and the
    // name is new.
    bool setFoundClient(const QString& name, const QString& address);
    // The key under which a computer announcing `name` from `address` is kept: its
    // name, unless that name is enabled and bound to another address; then
    // "name@address", a peer of its own that the user has not enabled.
    QString foundKeyFor(const QString& name, const QString& address) const;
    // Drops found computers that are not enabled; enabled ones stay.
    void forgetFoundClients(const QStringList& names);
    QStringList enabledClients() const;
    bool isClientEnabled(const QString& name) const;
    void setClientEnabled(const QString& name, bool enabled);
    // False when the stored list was already the same.
    bool saveFoundClients();
    void saveEnabledClients();

    // Safe to read from the sync worker.
    bool isSyncEnabled() const { return enabledFlag; }
    bool isServerMode() const { return serverModeFlag; }
    int peerPort() const { return peerPortValue; }
    // The name this computer announces itself by: the computer name, or the host
    // name when that is empty. Safe to read from the sync worker.
    QString ownName() const;
    // This installation: its id and its name. Safe to read from the sync worker.
    SyncComputer own() const;
    // Another installation goes by this one's id (a copied settings folder, a cloned
    // computer): this one takes a new id at once, stored by the settings' own thread.
    // Returns the new id; the one it replaces joins the former ids. Any thread.
    QString renewInstallationId();
    // The ids this installation went by before, latest first. Any thread.
    QStringList formerIds() const;
    // Writes an id taken by renewInstallationId, and the former ones, into the settings
    // file; on the settings' own thread (also by the call renewInstallationId queues).
    void storeIds();
    static constexpr int MaxFormerIds = 8;

    static constexpr int MaxFoundClients = 256;

private slots:
    void onReloaded();

private:
    mutable QMutex listLock;
    QMap<QString, QString> found;
    QStringList enabled;
    std::atomic<bool> enabledFlag{false};
    std::atomic<bool> serverModeFlag{false};
    std::atomic<int> peerPortValue{9475};
    QString computerName;
    QString installationId;
    QStringList formerInstallationIds;
};
