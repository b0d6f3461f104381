#include "sync/PeerDiscovery.h"

#include "sync/NetworkSyncSettings.h"
#include "sync/SyncLog.h"

#include "core/net/ListenAddress.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <limits>

namespace {
const QChar NameSeparator = QLatin1Char('@');
constexpr int LengthFieldSize = 8;

// Every running interface's IPv4 entries, in the platform's order.
template <typename Accept>
QString firstIPv4(Accept accept)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsRunning))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol
                && accept(interface, entry))
                return entry.ip().toString();
        }
    }
    return QString();
}
}

PeerDiscovery::PeerDiscovery(NetworkSyncSettings* syncSettings, int probeIntervalMs,
                             QObject* parent)
    : QObject(parent), settings(syncSettings), probeTimer(new QTimer(this)),
      saveTimer(new QTimer(this)), startedMs(QDateTime::currentMSecsSinceEpoch()),
      readBuffer(MaxDatagramBytes + 1, Qt::Uninitialized)
{
    clock.start();
    saveTimer->setSingleShot(true);
    connect(saveTimer, &QTimer::timeout, this, &PeerDiscovery::saveFound);
    probeTimer->setInterval(probeIntervalMs);
    connect(probeTimer, &QTimer::timeout, this, &PeerDiscovery::probe);
    connect(settings, &NetworkSyncSettings::changedDiscoveryPort, this,
            &PeerDiscovery::applySettings);
    applySettings();
}

PeerDiscovery::~PeerDiscovery() = default;

QByteArray PeerDiscovery::encodeDatagram(int type, const QString& text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint64(0) << qint8(type);
    if (!text.isEmpty())
        out << text;
    out.device()->seek(0);
    out << qint64(bytes.size() - LengthFieldSize);
    return bytes;
}

QString PeerDiscovery::localHostName() const
{
    return settings->ownName();
}

QString PeerDiscovery::localIPv4() const
{
    const QHostAddress target(settings->getBroadcastAddress());
    if (target.protocol() == QAbstractSocket::IPv4Protocol && target != QHostAddress::Broadcast) {
        const QString onNetwork =
            firstIPv4([&target](const QNetworkInterface&, const QNetworkAddressEntry& entry) {
                return target.isInSubnet(entry.ip(), entry.prefixLength());
            });
        if (!onNetwork.isEmpty())
            return onNetwork;
    }
    return firstIPv4([](const QNetworkInterface& interface, const QNetworkAddressEntry&) {
        return !interface.flags().testFlag(QNetworkInterface::IsLoopBack);
    });
}

void PeerDiscovery::sendDatagram(int type, const QString& text)
{
    if (!socket)
        return;
    const QHostAddress target(settings->getBroadcastAddress());
    if (target.protocol() != QAbstractSocket::IPv4Protocol) {
        qCDebug(lcSync) << "Network sync: no IPv4 broadcast address"
                        << settings->getBroadcastAddress();
        return;
    }
    socket->writeDatagram(encodeDatagram(type, text), target,
                          quint16(settings->getDiscoveryPort()));
}

void PeerDiscovery::onDatagram()
{
    // A bounded batch: the socket signals again on the next turn while datagrams
    // wait, so a flood never keeps the event loop from other work.
    for (int i = 0; i < DatagramsPerTurn && socket && socket->hasPendingDatagrams(); ++i) {
        const qint64 size =
            socket->readDatagram(readBuffer.data(), readBuffer.size(), &senderAddress);
        if (size < 0)
            return;
        if (size > MaxDatagramBytes)
            continue;
        bool fromIPv4 = false;
        const quint32 ipv4 = senderAddress.toIPv4Address(&fromIPv4);
        const quint32 source = fromIPv4 ? ipv4 : quint32(qHash(senderAddress));
        if (!budget.admit(source, clock.elapsed()))
            continue;
        handleDatagram(QByteArray::fromRawData(readBuffer.constData(), size), senderAddress);
    }
}

void PeerDiscovery::handleDatagram(const QByteArray& datagram, const QHostAddress& sender)
{
    if (datagram.size() <= LengthFieldSize)
        return;
    QDataStream in(datagram);
    qint64 length = 0;
    qint8 type = 0;
    in >> length;
    if (datagram.size() - LengthFieldSize < length)
        return;
    in >> type;

    if (type == Probe) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One broadcast answers every prober; a flood of probes gets no flood back.
        if (lastAnswerMs != 0 && now - lastAnswerMs < answerIntervalMs)
            return;
        lastAnswerMs = now;
        sendDatagram(Announcement, localHostName() + NameSeparator + localIPv4());
    } else if (type == Announcement || type == Text) {
        QString text;
        in >> text;
        if (type == Announcement && in.status() == QDataStream::Ok
            && text.contains(NameSeparator)) {
            const QStringList parts = text.split(NameSeparator);
            if (parts.size() == 2)
                recordAnnouncement(parts.at(0), parts.at(1), sender);
        }
    }
}

bool PeerDiscovery::recordAnnouncement(const QString& name, const QString& address,
                                       const QHostAddress& sender)
{
    if (!NetworkSyncSettings::isValidComputerName(name))
        return false;
    // The address must be the one the datagram came from, written as a plain
    // dotted quad, so no computer can direct pulls at a third one.
    const QHostAddress announced(address);
    bool fromIPv4 = false;
    const quint32 source = sender.toIPv4Address(&fromIPv4);
    if (announced.protocol() != QAbstractSocket::IPv4Protocol || announced.toString() != address
        || !fromIPv4 || source != announced.toIPv4Address())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // An enabled peer stays bound to its address: another host taking its name is
    // kept apart, not enabled, and so never served.
    const QString key = settings->foundKeyFor(name, address);
    forgetStale(now, key);
    const bool recorded = settings->setFoundClient(key, address);
    saveFoundSoon();
    if (!recorded)
        return false;
    QMutexLocker lock(&seenLock);
    seen.insert(key, now);
    return true;
}

void PeerDiscovery::forgetStale(qint64 now, const QString& newcomer)
{
    const QMap<QString, QString> found = settings->foundClients();
    QStringList stale;
    QString oldest;
    qint64 oldestMs = std::numeric_limits<qint64>::max();
    {
        QMutexLocker lock(&seenLock);
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (it.key() == newcomer || settings->isClientEnabled(it.key()))
                continue;
            // Computers of an earlier run count as heard when this one began.
            const qint64 heard = seen.value(it.key(), startedMs);
            if (now - heard > forgetAfterMs) {
                stale.append(it.key());
            } else if (heard < oldestMs) {
                oldest = it.key();
                oldestMs = heard;
            }
        }
        // A full list makes room for a newcomer: the one heard longest ago goes, so
        // a flood of names cannot lock later computers out.
        if (!found.contains(newcomer) && !oldest.isEmpty()
            && found.size() - stale.size() >= NetworkSyncSettings::MaxFoundClients)
            stale.append(oldest);
        for (const QString& key : std::as_const(stale))
            seen.remove(key);
    }
    if (!stale.isEmpty())
        settings->forgetFoundClients(stale);
}

QMap<QString, qint64> PeerDiscovery::lastSeen() const
{
    QMutexLocker lock(&seenLock);
    return seen;
}

bool PeerDiscovery::lastSeenOf(const QString& name, qint64* ms) const
{
    QMutexLocker lock(&seenLock);
    const auto it = seen.constFind(name);
    if (it == seen.cend())
        return false;
    if (ms)
        *ms = it.value();
    return true;
}

void PeerDiscovery::saveFoundSoon()
{
    // A save is due already; it takes whatever changed meanwhile.
    if (saveTimer->isActive())
        return;
    const qint64 wait = lastSaveMs < 0 ? 0 : lastSaveMs + saveIntervalMs - clock.elapsed();
    if (wait <= 0)
        saveFound();
    else
        saveTimer->start(int(std::min<qint64>(wait, saveIntervalMs)));
}

void PeerDiscovery::saveFound()
{
    saveTimer->stop();
    if (settings->saveFoundClients())
        lastSaveMs = clock.elapsed();
}

void PeerDiscovery::probe()
{
    sendDatagram(Probe, QString());
}

void PeerDiscovery::stop()
{
    stopped = true;
    probeTimer->stop();
    // What waits to be saved is saved before the program ends.
    if (saveTimer->isActive())
        saveFound();
}

bool PeerDiscovery::isProbing() const
{
    return probeTimer->isActive();
}

bool PeerDiscovery::isListening() const
{
    return socket && socket->state() == QAbstractSocket::BoundState;
}

void PeerDiscovery::applySettings()
{
    // Discovery runs whatever the sync switch says, so the sync page lists the
    // computers before sync is switched on; serving is what the switch gates.
    const int port = settings->getDiscoveryPort();
    if (socket && port != boundPort) {
        delete socket;
        socket = nullptr;
        boundPort = 0;
    }
    if (!socket) {
        socket = new QUdpSocket(this);
        // Shared, so that several instances on one host can all hear broadcasts.
        if (socket->bind(listenAddress(), quint16(port),
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            boundPort = port;
            connect(socket, &QUdpSocket::readyRead, this, &PeerDiscovery::onDatagram);
        } else {
            tellSyncFailure(QCoreApplication::translate(
                                "NetworkSync", "Network sync cannot listen on UDP port %1 and "
                                               "finds no computers: %2")
                                .arg(port)
                                .arg(socket->errorString()));
        }
    }
    if (!stopped)
        probeTimer->start();
    else
        probeTimer->stop();
}
