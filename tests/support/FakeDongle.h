#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// A dongle on a pseudo-terminal. The program opens portName() with its serial port class
// at 500000 baud; the simulator reads the framed commands from the other end and answers
// as a dongle does: the probe, serial number, version, temperature, battery, scans and
// connect lists. Data frames are sent by the test, escaped and framed like the dongle's.
class FakeDongle : public QObject
{
    Q_OBJECT
public:
    // The answer to the probe "videdeve".
    static constexpr const char* ProbeAnswer = "rovovoruroz";

    explicit FakeDongle(QString serialNumber = QStringLiteral("240517"),
                        QObject* parent = nullptr);
    ~FakeDongle() override;

    bool isOpen() const { return master >= 0; }
    // The name a serial port takes ("pts/N"), and the device path.
    QString portName() const;
    QString devicePath() const { return slavePath; }

    void setSerialNumber(const QString& serial) { serial_ = serial; }
    QString serialNumber() const { return serial_; }
    void setVersion(const QString& text) { version = text; }
    void setTemperature(const QString& text) { temperature = text; }
    void setBatteries(const QString& values) { batteries = values; }
    // Devices in range: reported by a scan; those on the connect list are connected.
    void setInRange(const QStringList& names) { inRange = names; }
    // Whether the dongle answers commands at all (the probe included).
    void setAnswering(bool on) { answering = on; }

    // Commands received, in order, without braces.
    QStringList commands() const { return received; }
    // Raw bytes received, as they arrived.
    QByteArray bytesReceived() const { return raw; }
    void clearCommands();
    QStringList connectList() const { return connected; }

    // Sends "{" text "}".
    void reply(const QByteArray& text);
    // Sends the bytes as they are.
    void sendRaw(const QByteArray& bytes);
    // A data frame of the slot (0..5), or a motion frame, with the counter byte first
    // when counter >= 0; the body is escaped.
    void sendFrame(int slot, const QByteArray& payload, int counter = -1,
                   bool motion = false);
    static QByteArray frame(int slot, const QByteArray& payload, int counter = -1,
                            bool motion = false);
    static QByteArray escape(const QByteArray& body);
    // The dongle goes away: the pseudo-terminal closes.
    void hangUp();

signals:
    void commandReceived(QString command);

private:
    void readMaster();
    void answer(const QString& command);

    int master = -1;
    int slave = -1;
    QString slavePath;
    QSocketNotifier* notifier = nullptr;
    QByteArray pending;
    QByteArray raw;
    QStringList received;
    QStringList connected;
    QString serial_;
    QString version = QStringLiteral("2.7");
    QString temperature = QStringLiteral("31.5");
    QString batteries = QStringLiteral("80,75");
    QStringList inRange;
    bool answering = true;
};
