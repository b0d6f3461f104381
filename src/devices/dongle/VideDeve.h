#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "core/connections/ConnectionHelper.h"
#include "signal/values/DeviceCapability.h"

class BracketedMessage;
class QIODevice;
class QTimer;
class ZumeloDataGrabber;

// One USB dongle on one serial port, which relays up to four wireless devices: frames
// and writes text commands, cuts the incoming stream into replies and data frames,
// polls the dongle, watches for silence and may log its traffic. Knows the devices only
// by name and slot (their index in the connect list) and reports everything by signals.
class VideDeve : public QObject
{
    Q_OBJECT
public:
    // Longest command that travels between braces.
    static constexpr int MaxFramedBytes = 126;
    static constexpr char EscapeByte = 0x5C;
    // EMG sensors named above this (variant included) carry a gyroscope.
    static const QString BoundaryName;

    // Takes over an open port; the link owns it from now on.
    explicit VideDeve(QSerialPort* port, QObject* parent = nullptr);
    ~VideDeve() override;

    void send(QString command, int waitMs = 0);
    // Up to MaxFramedBytes as "{" data "}"; longer data unframed in pieces of that size.
    static void sendRaw(QByteArray data, QIODevice* device, int waitMs);
    static void sendRaw(QString text, QIODevice* device, int waitMs);
    // Entries are device names, optionally followed by "[" variant "]"; slot n is entry n.
    void connectDevices(QStringList entries);
    void startScan();
    void stop();
    // Gives the port up; the link notices at its next poll.
    void closePort();
    void setLogOutput(bool on);

    bool isConnected() const { return connected; }
    QString portName() const { return m_portName; }
    QString serialNumber() const { return m_serialNumber; }
    QString version() const { return m_version; }
    double temperature() const { return m_temperature; }
    QStringList connectList() const { return entries; }
    int deviceCount() const { return int(entries.size()); }
    // Milliseconds since the last message; negative without an open port.
    qint64 ping() const;
    // Slot of the first entry whose name part equals the name, ignoring case; -1 if none.
    int slotOf(QString name) const;
    // The traffic log being written, or empty.
    QString logFilePath() const;

signals:
    void onConnected();
    void onDisconnected();
    void connectedChanged(bool connected);
    void gotVersion(QString version);
    void gotSerialNumber(QString sn);
    void gotPortName(QString portName);
    void newValues(QString deviceName, QList<QList<float>> values);
    void newAccelerometerData(QString deviceName, QList<QList<float>> values);
    void onMessage(QString msg);
    void deviceFound(QString name, QStringList channels, int samplingRate,
                     QStringList variants = QStringList());
    void deviceConnected(QString name, QStringList channels, int samplingRate);
    void deviceLost(QString name);
    void deviceBatteryUpdated(QString name, int battery);
    void searchStarted();
    void searchFinished();
    void restarted();
    void onBadLinkPacket(QString deviceName);
    void onLostPacket(QString deviceName, int packets);

private slots:
    void connectionTimerHandler();
    void parseMessage(QByteArray message);

private:
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);
    void setConnected(bool on);
    void parseSerialNumber(const QByteArray& message);
    void parseBattery(const QByteArray& message);
    void parseFound(const QByteArray& message);
    void parseConnected(const QByteArray& message);
    void parseFrame(const QByteArray& message);
    void decodeFrame(int slot, bool accelerometer, const QByteArray& payload);
    // Decoders and capabilities for every slot of the connect list.
    void provideSlots(qsizetype count);
    void log(const QByteArray& bytes, bool incoming);
    void openLog();
    void closeLog();

    bool connected = false;
    QString m_version;
    QString m_serialNumber;
    QString m_portName;
    double m_temperature = -1.0;
    QTimer* pollTimer = nullptr;
    ConnectionHelper timerConnections;
    ConnectionHelper portConnections;
    BracketedMessage* splitter = nullptr;
    QSerialPort* port = nullptr;
    QStringList entries;
    qint64 lastBatteryRequest = 0;
    qint64 lastReceived = 0;
    qint64 lastReopen = 0;
    std::vector<std::unique_ptr<ZumeloDataGrabber>> decoders;
    QList<DeviceCapability> capabilities;
    QList<int> lastCounters;
    QByteArray payload;
    bool logSwitch = false;
    std::unique_ptr<QFile> logFile;
    qint64 logStart = 0;
};
