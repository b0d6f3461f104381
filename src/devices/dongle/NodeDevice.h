#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "devices/AbstractDevice.h"

class VideDeve;

// One wireless device behind a dongle. Its samples, motion data, battery level and
// packet statistics come from the dongle receiver, which relays its dongle link's
// reports; the device itself only knows its link and its slot there, through which it
// sends its light commands.
class NodeDevice : public AbstractDevice
{
    Q_OBJECT
public:
    // The name may carry no variant: it goes separately.
    NodeDevice(QString name, QString variant, QStringList channels, float samplingRate,
               VideDeve* link);

    void open() override {}
    void close() override {}
    bool start(int) override { return true; }
    bool stop() override { return true; }
    bool hasBattery() override { return true; }
    bool hasImpedance() override { return false; }
    bool hasAccelerometer() override;
    bool hasGyros() override;
    QString deviceType() override;
    QString deviceVersion() override;
    QList<QString> variants() override;
    // "blink", and "led=" r "," g "," b; other commands do nothing.
    void customCommand(QString command) override;

    VideDeve* link() const { return m_link; }
    int slot() const { return m_slot; }
    // The dongle that carries the device now and its slot there (-1: not on its list).
    void bind(VideDeve* link, int slot);
    void setState(ConnectionState state) { setConnectedState(state); }

    // "raw=" slot and the hexadecimal text of the light colour packet.
    static QString LightCommand(int slot, quint8 r, quint8 g, quint8 b);
    // r, g, b of a "led=" command: unsigned 16-bit numbers cut to 8 bits; unreadable or
    // out-of-range parts count 0, fewer than three parts give black.
    static void ParseLed(const QString& command, quint8& r, quint8& g, quint8& b);

private:
    void sendToLink(const QString& command);
    void blink();

    QPointer<VideDeve> m_link;
    int m_slot = -1;
};
