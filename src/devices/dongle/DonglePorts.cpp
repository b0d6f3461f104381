/*
 * Lists serial ports, picks those that may be dongles and opens one with the fixed line settings.
 * A lister installed through SetLister replaces the system's list in Available from the next call
 * on.
 */
#include "devices/dongle/DonglePorts.h"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace {

DonglePorts::Lister& installedLister()
{
    // Built on first use, so SetLister also works during static initialisation.
    static DonglePorts::Lister lister;
    return lister;
}

} // namespace

QList<SerialPortEntry> DonglePorts::Available()
{
    if (installedLister())
        return installedLister()();
    QList<SerialPortEntry> entries;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        entries.append({info.portName(), info.description(), info.manufacturer()});
    return entries;
}

void DonglePorts::SetLister(Lister lister)
{
    installedLister() = std::move(lister);
}

bool DonglePorts::IsCandidate(const SerialPortEntry& entry)
{
    return entry.description.contains(QLatin1String("USB"));
}

QSerialPort* DonglePorts::Open(const QString& portName, QObject* parent, QString* error)
{
    // The caller owns the port through parent, or directly when parent is null. The error text is
    // copied before a failed port is deleted.
    auto* port = new QSerialPort(parent);
    port->setPortName(portName);
    port->setBaudRate(500000, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (port->open(QIODevice::ReadWrite))
        return port;
    if (error)
        *error = port->errorString();
    delete port;
    return nullptr;
}
