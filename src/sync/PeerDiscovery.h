#pragma once

#include "sync/DatagramBudget.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class NetworkSyncSettings;
class QTimer;
class QUdpSocket;

// Finds the other computers by UDP: a probe goes out every probe interval, every
// computer that hears one answers with an announcement "name@IPv4", and each
// announcement heard updates the found computers and the time each was last
// heard of. Runs in the GUI thread for the whole run, whether sync is enabled or
// not (what a computer serves is gated there). Found computers not heard from for
// a while, and not enabled, are forgotten. What the network sends is bounded: a
// budget of datagrams per sender and in all, a size cap, a batch per event-loop
// turn, and at most one save of the found list per save interval.
class PeerDiscovery : public QObject
{
    Q_OBJECT
public:
    enum DatagramType : qint8 {
        Probe = qint8(0xB0),
        Announcement = qint8(0xF0),
        Text = qint8(0xC0),
    };

    PeerDiscovery(NetworkSyncSettings* settings, int probeIntervalMs, QObject* parent = nullptr);
    ~PeerDiscovery() override;

    // The wire form: a qint64 count of the bytes that follow, the type as a
    // qint8, then the text as a QDataStream string when it is not empty.
    static QByteArray encodeDatagram(int type, const QString& text);

    // The name this computer announces: the "ComputerName" setting, else the host name.
    QString localHostName() const;
    // The address that goes into announcements: for a directed broadcast the
    // address of the interface on that network, else the first IPv4 address of
    // a running interface other than loopback; empty when there is none.
    QString localIPv4() const;

    void sendDatagram(int type, const QString& text);
    // Takes one datagram as the socket delivered it.
    void handleDatagram(const QByteArray& datagram, const QHostAddress& sender);
    // What an acceptable announcement does: the found computers and the
    // last-seen time. False for a name or address that is refused.
    bool recordAnnouncement(const QString& name, const QString& address,
                            const QHostAddress& sender);

    // Time of the last announcement per computer, ms since the epoch.
    QMap<QString, qint64> lastSeen() const;
    bool lastSeenOf(const QString& name, qint64* ms) const;

    void stop();
    bool isProbing() const;
    bool isListening() const;
    // Shortest gap between two answers to probes.
    void setAnswerInterval(int ms) { answerIntervalMs = ms; }
    // How long a found computer that is not enabled is kept without being heard.
    void setForgetAfter(qint64 ms) { forgetAfterMs = ms; }
    // Shortest gap between two saves of a changed found list.
    void setSaveInterval(int ms) { saveIntervalMs = ms; }

    static constexpr int DefaultAnswerIntervalMs = 1000;
    static constexpr qint64 DefaultForgetAfterMs = 10 * 60 * 1000;
    static constexpr int DefaultSaveIntervalMs = 3000;
    // Far above the longest announcement (a 64-character name and an address).
    static constexpr int MaxDatagramBytes = 512;
    // Datagrams read per event-loop turn; the socket signals again for the rest.
    static constexpr int DatagramsPerTurn = 64;

private slots:
    void onDatagram();
    void probe();
    // Follows the port setting.
    void applySettings();

private:
    // Forgets found computers, other than `newcomer` and the enabled ones, not
    // heard from for a while, and the one heard longest ago when the list is full.
    void forgetStale(qint64 now, const QString& newcomer);
    // Saves the found list now, or once the save interval has passed since the last save.
    void saveFoundSoon();
    void saveFound();

    NetworkSyncSettings* settings;
    QUdpSocket* socket = nullptr;
    QTimer* probeTimer;
    QTimer* saveTimer;
    int boundPort = 0;
    bool stopped = false;
    int answerIntervalMs = DefaultAnswerIntervalMs;
    qint64 lastAnswerMs = 0;
    qint64 startedMs = 0;
    qint64 forgetAfterMs = DefaultForgetAfterMs;
    int saveIntervalMs = DefaultSaveIntervalMs;
    // Monotonic, for the budget and the saves.
    QElapsedTimer clock;
    qint64 lastSaveMs = -1;
    DatagramBudget budget{DatagramBudget::DefaultPerSource, DatagramBudget::DefaultTotal,
                          DatagramBudget::DefaultMaxSources};
    // One datagram and a byte more, to tell one that is too long.
    QByteArray readBuffer;
    QHostAddress senderAddress;
    mutable QMutex seenLock;
    QMap<QString, qint64> seen;
};
