#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/connections/ConnectionHelper.h"
#include "devices/AbstractReceiver.h"

class BracketedMessage;
class NodeDevice;
class QSerialPort;
class QTimer;
class Settings3x6;
class VideDeve;

// The source of the wireless devices behind USB dongles. Probes the USB serial ports
// every DongleWaits::scanIntervalMs, makes a dongle link for each port that answers,
// spreads the wanted devices over the dongles (four at most per dongle), and turns the
// links' reports into node devices. A node device belongs to the link that carries it;
// devices and links that leave the receiver are deleted later.
class Grid3x6Receiver : public AbstractReceiver
{
    Q_OBJECT
public:
    static constexpr const char* ReceiverType = "Grid3x6";
    static constexpr int DevicesPerDongle = 4;
    // The answer of a dongle to the probe "videdeve".
    static constexpr const char* ProbeAnswer = "rovovoruroz";

    // The one receiver of the process, made on the first call; it ends with the
    // application object.
    static QList<Grid3x6Receiver*> Receivers();

    explicit Grid3x6Receiver(QObject* parent = nullptr,
                             QString settingsPath = QStringLiteral("GridSettings.xml"));
    ~Grid3x6Receiver() override;

    Settings3x6* settings() const { return m_settings; }
    QList<VideDeve*> links() const { return m_links; }
    // The port of every recognition, in order; names may repeat.
    QStringList donglePorts() const { return m_donglePorts; }
    bool isEnabled() const { return enabled; }

    QString receiverType() override;
    QString title() override;
    QString description() override;
    bool isAvailable() override { return !m_links.isEmpty(); }
    void startSearch(bool connectMode) override;
    void stopSearch() override;
    bool isSearching() override { return searching; }
    void clearDevices() override;
    bool isConnectMode() override { return connectMode; }
    int capacity() override { return DevicesPerDongle * int(m_links.size()); }
    QIcon icon() override;
    // The firmware dialog, with the versions the dongles reported; the caller owns it.
    QDialog* settingsDialog() override;
    void fillMenu(QMenu* menu) override;
    void setEnabled(bool on) override;
    void connectAutoConnectable() override;
    // A removed device is deleted later.
    void releaseDevice(AbstractDevice* device) override;

    // The rich-text table of the dongles that the menu shows.
    QString statusTable() const;
    // The 24 x 24 picture of the icon; null without dongles.
    QImage iconImage() const;
    // A temperature as the table and the icon show it: rounded up; below 1 nothing is known.
    static int ShownTemperature(double celsius);
    static QString TemperatureColor(int shown);

signals:
    // Before a node device is made; a directly connected handler may store the address
    // of a NodeDevice to be used instead of a new one.
    void stubDevice(QString name, qint64& devicePointer);

private:
    struct Probe
    {
        QSerialPort* port = nullptr;
        BracketedMessage* splitter = nullptr;
    };

    void scanPorts();
    void dropProbes();
    void onProbeData(QSerialPort* port);
    void addLink(QSerialPort* port);
    void connectLink(VideDeve* link);
    void dropLink(VideDeve* link);
    void sendAssignment(VideDeve* link, QStringList entries, int delayMs);
    void finishClear(int generation);

    // The node device of a report of this link, or null.
    NodeDevice* nodeOf(const QString& name);
    bool isLink(const QPointer<VideDeve>& link) const;
    void onDeviceFound(const QString& name, const QStringList& channels, int samplingRate,
                       const QStringList& variants);
    void onDeviceConnected(VideDeve* link, const QString& name, const QStringList& channels,
                           int samplingRate);
    void onRestarted(VideDeve* link);
    void searchCheck();
    // Devices leave the list without being told one by one, and are deleted later.
    void forgetDevices();

    QList<VideDeve*> m_links;
    Settings3x6* m_settings = nullptr;
    bool searching = false;
    bool connectMode = false;
    QTimer* scanTimer = nullptr;
    QList<Probe> probes;
    ConnectionHelper probeConnections;
    ConnectionHelper linkConnections;
    // What each dongle was last told to connect. Keyed by the link, not by its serial
    // number: dongles that have not reported theirs yet would share one entry.
    QMap<VideDeve*, QStringList> assignments;
    // Raised by every spreading and clearing, so that the delayed commands of an older
    // one do not undo it.
    int generation = 0;
    bool enabled = true;
    QStringList m_donglePorts;
};
