/*
 * Keeps the sync settings in two forms: the stored text values of the base class, and parsed
 * copies in memory that the accessors hand out. A reload fills the copies from the stored values,
 * the slots connected in the constructor follow later changes, and the save methods join lists
 * back into text. The name, the ids and both client lists are guarded by listLock, which is let go
 * before a setter is called. Changes to found clients stay in memory until saveFoundClients, while
 * setClientEnabled stores its change at once.
 */
#include "sync/NetworkSyncSettings.h"

#include "core/files/FileUtilities.h"
#include "sync/SyncLog.h"

#include <QHostInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUuid>

namespace {
const QChar FoundSeparator = QLatin1Char(':');
const QChar FoundLineSeparator = QLatin1Char('\n');
const QChar EnabledSeparator = QLatin1Char(';');
}

NetworkSyncSettings::NetworkSyncSettings(QString fileName, QObject* parent)
    : NTSettings(std::move(fileName), true, parent, XML)
{
    // Direct connections run the slot inside the emitting call, so the copies are already up to
    // date when a setter returns.
    connect(this, &NTSettings::reloaded, this, &NetworkSyncSettings::onReloaded,
            Qt::DirectConnection);
    connect(this, &NetworkSyncSettings::changedEnabled, this,
            [this](bool on) { enabledFlag = on; }, Qt::DirectConnection);
    connect(this, &NetworkSyncSettings::changedServerMode, this,
            [this](bool on) { serverModeFlag = on; }, Qt::DirectConnection);
    connect(this, &NetworkSyncSettings::changedPeerHttpPort, this,
            [this](int port) { peerPortValue = port; }, Qt::DirectConnection);
    peerPortValue = getPeerHttpPort();
    connect(this, &NetworkSyncSettings::changedComputerName, this,
            [this](const QString& name) {
                QMutexLocker lock(&listLock);
                computerName = name;
            },
            Qt::DirectConnection);
    connect(this, &NetworkSyncSettings::changedInstallationId, this,
            [this](const QString& id) {
                QMutexLocker lock(&listLock);
                installationId = id;
            },
            Qt::DirectConnection);
}

QString NetworkSyncSettings::ownName() const
{
    QMutexLocker lock(&listLock);
    return computerName.isEmpty() ? QHostInfo::localHostName() : computerName;
}

SyncComputer NetworkSyncSettings::own() const
{
    // The name is fetched before the lock is taken here, because ownName takes listLock itself.
    SyncComputer self;
    self.name = ownName();
    QMutexLocker lock(&listLock);
    self.id = installationId;
    return self;
}

// The new id counts in memory as soon as this returns; storing it is queued to the thread this
// object lives in. The former ids run from newest to oldest without repeating the one just
// retired: with current id A and former B, C, the list becomes A, B, C.
QString NetworkSyncSettings::renewInstallationId()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QMutexLocker lock(&listLock);
        if (!installationId.isEmpty()) {
            formerInstallationIds.removeAll(installationId);
            formerInstallationIds.prepend(installationId);
        }
        // Cuts from the end, so the oldest ids go first.
        formerInstallationIds = formerInstallationIds.mid(0, MaxFormerIds);
        installationId = id;
    }
    QMetaObject::invokeMethod(this, &NetworkSyncSettings::storeIds, Qt::QueuedConnection);
    return id;
}

// Takes the ids as they are when it runs, so after two quick renewals both queued calls store the
// latest ones. They are copied out first because setInstallationId signals a slot that locks
// listLock again.
void NetworkSyncSettings::storeIds()
{
    QString id;
    QStringList former;
    {
        QMutexLocker lock(&listLock);
        id = installationId;
        former = formerInstallationIds;
    }
    // The former ids go first: if the program ends between the two setters, the old id is already
    // on record as a former one.
    setFormerInstallationIds(former.join(EnabledSeparator));
    setInstallationId(id);
}

QStringList NetworkSyncSettings::formerIds() const
{
    QMutexLocker lock(&listLock);
    return formerInstallationIds;
}

QList<SyncProject> NetworkSyncSettings::Projects()
{
    // The folder names below are appended without a leading slash, so both base paths have to end
    // in one.
    const QString documents = FileUtilities::FolderSlash(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString local = FileUtilities::FolderSlash(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    const QString kolventa = documents + QStringLiteral("Kolventa/");
    return {
        {QStringLiteral("Sorvika"), kolventa + QStringLiteral("Sorvika/Records/"),
         QStringLiteral(".edf"),
         {QStringLiteral(".edf.settings"), QStringLiteral(".raw.bdf"), QStringLiteral(".log")}},
        {QStringLiteral("Quendor"), kolventa + QStringLiteral("Quendor/Experiments/"),
         QStringLiteral(".mp4"), {}},
        {QStringLiteral("QuendorRecords"), kolventa + QStringLiteral("Quendor/VideoRecords/"),
         QStringLiteral(".mp4"), {}},
        {QStringLiteral("Murelan"), kolventa + QStringLiteral("Murelan/"), QStringLiteral(".edf"),
         {QStringLiteral("exp")}},
        {QStringLiteral("Rotarod"), local + QStringLiteral("Rotarod/"),
         QStringLiteral("experiment.json"), {QStringLiteral("status.log")}},
        {QStringLiteral("Shelter"), local + QStringLiteral("Shelter/"), QStringLiteral("video.mp4"),
         {QStringLiteral("background.jpg"), QStringLiteral("Stats.xml"),
          QStringLiteral("Track.data")}},
    };
}

// Refuses the characters the stored texts and keys are built with: ":" and a line break in the
// found list, ";" between enabled names or former ids, "@" in the keys of foundKeyFor. The line
// break falls under the control characters; the Unicode line and paragraph separators do not,
// hence their own tests. Former ids read from the settings pass through here too.
bool NetworkSyncSettings::isValidComputerName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char(':') || c == QLatin1Char(';') || c == QLatin1Char('@')
            || c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

void NetworkSyncSettings::onReloaded()
{
    enabledFlag = getEnabled();
    serverModeFlag = getServerMode();
    peerPortValue = getPeerHttpPort();
    {
        // This block closes before a first id is set below, since that setter's slot takes the
        // same lock and fills installationId.
        QMutexLocker lock(&listLock);
        computerName = getComputerName();
        installationId = getInstallationId();
        formerInstallationIds.clear();
        for (const QString& id : getFormerInstallationIds().split(EnabledSeparator,
                                                                  Qt::SkipEmptyParts)) {
            if (isValidComputerName(id) && formerInstallationIds.size() < MaxFormerIds)
                formerInstallationIds.append(id);
        }
    }
    // The first start of an installation makes its id, kept from then on.
    if (getInstallationId().isEmpty())
        setInstallationId(QUuid::createUuid().toString(QUuid::WithoutBraces));

    QMutexLocker lock(&listLock);
    // Stored computers are merged into those already found: a known name takes the stored address,
    // and nothing is removed.
    const QStringList lines = getFoundClientsStr().split(FoundLineSeparator);
    for (const QString& line : lines) {
        const QStringList parts = line.split(FoundSeparator);
        // An empty stored text still gives one empty line, which has a single part and is skipped
        // here.
        if (parts.size() != 2)
            continue;
        if (!found.contains(parts.at(0)) && found.size() >= MaxFoundClients)
            continue;
        found.insert(parts.at(0), parts.at(1));
    }
    // An empty text is no computer at all: a peer announcing an empty name must
    // not count as enabled.
    enabled = getEnabledClientsStr().split(EnabledSeparator, Qt::SkipEmptyParts);
}

QMap<QString, QString> NetworkSyncSettings::foundClients() const
{
    QMutexLocker lock(&listLock);
    return found;
}

bool NetworkSyncSettings::setFoundClient(const QString& name, const QString& address)
{
    QMutexLocker lock(&listLock);
    // The limit holds for new names only; a known one can still change its address when the list
    // is full.
    if (!found.contains(name) && found.size() >= MaxFoundClients)
        return false;
    found.insert(name, address);
    return true;
}

// Gives the key to file an announced computer under, so that an enabled name keeps its address
// when another address announces it. With "Lab" enabled at address A, an announcement from B gets
// "Lab@B", which is not enabled by that; if "Lab" were not enabled, the key would stay "Lab".
QString NetworkSyncSettings::foundKeyFor(const QString& name, const QString& address) const
{
    QMutexLocker lock(&listLock);
    const auto known = found.constFind(name);
    if (known == found.cend() || known.value() == address || !enabled.contains(name))
        return name;
    // A name cannot hold "@", so this key is no other computer's name.
    return name + QLatin1Char('@') + address;
}

void NetworkSyncSettings::forgetFoundClients(const QStringList& names)
{
    QMutexLocker lock(&listLock);
    for (const QString& name : names) {
        // Enabled computers stay listed even when named here.
        if (!enabled.contains(name))
            found.remove(name);
    }
}

QStringList NetworkSyncSettings::enabledClients() const
{
    QMutexLocker lock(&listLock);
    return enabled;
}

bool NetworkSyncSettings::isClientEnabled(const QString& name) const
{
    QMutexLocker lock(&listLock);
    return enabled.contains(name);
}

void NetworkSyncSettings::setClientEnabled(const QString& name, bool on)
{
    {
        // Leaving early when nothing changes keeps a name from being listed twice and saves a
        // write. The lock ends before saveEnabledClients, which takes it again through
        // enabledClients.
        QMutexLocker lock(&listLock);
        if (on == enabled.contains(name))
            return;
        if (on)
            enabled.append(name);
        else
            enabled.removeOne(name);
    }
    saveEnabledClients();
}

// Returns whether the stored text changed. The map is walked in key order, so equal contents give
// equal text and are not written again.
bool NetworkSyncSettings::saveFoundClients()
{
    QStringList lines;
    {
        QMutexLocker lock(&listLock);
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            lines.append(it.key() + FoundSeparator + it.value());
    }
    const QString text = lines.join(FoundLineSeparator);
    if (text == getFoundClientsStr())
        return false;
    // The setter stores, signals and saves the changed text.
    setFoundClientsStr(text);
    return true;
}

void NetworkSyncSettings::saveEnabledClients()
{
    const QStringList names = enabledClients();
    qCDebug(lcSync) << "SAVE CLIENTS" << names;
    setEnabledClientsStr(names.join(EnabledSeparator));
}
