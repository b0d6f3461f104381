#pragma once

#include <QList>
#include <QString>

#include <functional>

class QObject;
class QSerialPort;

// A serial port as the system lists it.
struct SerialPortEntry
{
    QString portName;
    QString description;
    QString manufacturer = QString();
};

// The serial ports a dongle may sit on, and how one is opened for the dongle protocol.
// The list is a seam: tests put pseudo-terminals on it, which the system does not list.
class DonglePorts
{
public:
    using Lister = std::function<QList<SerialPortEntry>()>;

    DonglePorts() = delete;

    // The system's serial ports in its order, or what the installed lister gives.
    static QList<SerialPortEntry> Available();
    // An empty lister brings the system's list back.
    static void SetLister(Lister lister);
    // A dongle announces itself as a USB device.
    static bool IsCandidate(const SerialPortEntry& entry);
    // The port at 500000 baud both ways, 8 data bits, no parity, one stop bit, no flow
    // control, open for reading and writing; null (and the reason) when it cannot be opened.
    static QSerialPort* Open(const QString& portName, QObject* parent = nullptr,
                             QString* error = nullptr);
};
