/*
 * Describes one wireless device and turns its text commands into light packets that its dongle
 * link sends. The variant text given at construction decides which motion sensors the device
 * claims. Light commands need the slot that bind() supplies: until then the slot is -1 and they
 * are dropped.
 */
#include "devices/dongle/NodeDevice.h"

#include <QTimer>

#include "devices/DataCounter.h"
#include "devices/belt/OrvanePackets.h"
#include "devices/dongle/DongleWaits.h"
#include "devices/dongle/VideDeve.h"

NodeDevice::NodeDevice(QString name, QString variant, QStringList channels, float samplingRate,
                       VideDeve* link)
    : AbstractDevice(link), m_link(link)
{
    // Copied before the next line moves the name away.
    m_name = name;
    m_privateName = std::move(name);
    m_variant = std::move(variant);
    m_channelNames = std::move(channels);
    // Counted from the member, since the parameter has been moved from.
    m_channelCount = int(m_channelNames.size());
    m_samplingRate = samplingRate;
    counter->lostPacketCount = 0;
    counter->badLinkPacketCount = 0;
}

bool NodeDevice::hasAccelerometer()
{
    return m_variant.contains(QLatin1String("XYZ"));
}

bool NodeDevice::hasGyros()
{
    // Case matters: a variant ending in a small "g" counts, while "EMG" with its capital letter
    // does not.
    return m_variant.endsWith(QLatin1Char('g'));
}

QString NodeDevice::deviceType()
{
    return QStringLiteral("Node");
}

QString NodeDevice::deviceVersion()
{
    return QStringLiteral("1");
}

QList<QString> NodeDevice::variants()
{
    if (!m_name.startsWith(QLatin1String("EMG-TROV")))
        return {};
    return {QStringLiteral("eEMG"), QStringLiteral("EMG"), QStringLiteral("ECG"),
            QStringLiteral("eEMGXYZ"), QStringLiteral("EMGXYZ")};
}

void NodeDevice::bind(VideDeve* link, int slot)
{
    // A null link or slot -1 mutes the light commands; the parent stays as it was when the link is
    // null.
    m_link = link;
    m_slot = slot;
    // The device goes with the link that carries it now, not with the one that made it.
    if (link && parent() != link)
        setParent(link);
}

QString NodeDevice::LightCommand(int slot, quint8 r, quint8 g, quint8 b)
{
    return QStringLiteral("raw=") + QString::number(slot)
        + QString::fromLatin1(OrvanePackets::ledBytes(r, g, b).toHex());
}

void NodeDevice::ParseLed(const QString& command, quint8& r, quint8& g, quint8& b)
{
    r = g = b = 0;
    const QStringList parts = command.mid(4).split(QLatin1Char(','));
    if (parts.size() < 3)
        return;
    auto level = [](const QString& text) {
        bool ok = false;
        // For "led=300,0,-1" the red part 300 is cut to 44, and -1 is unreadable as an unsigned
        // number, so blue is 0.
        const ushort value = text.toUShort(&ok);
        return ok ? quint8(value & 0xFF) : quint8(0);
    };
    r = level(parts.at(0));
    g = level(parts.at(1));
    b = level(parts.at(2));
}

void NodeDevice::customCommand(QString command)
{
    if (command == QLatin1String("blink")) {
        blink();
    } else if (command.startsWith(QLatin1String("led="))) {
        if (!m_link || m_slot < 0)
            return;
        quint8 r, g, b;
        ParseLed(command, r, g, b);
        sendToLink(LightCommand(m_slot, r, g, b));
    }
}

void NodeDevice::blink()
{
    if (!m_link || m_slot < 0)
        return;
    const QString green = LightCommand(m_slot, 0, 255, 0);
    const QString off = LightCommand(m_slot, 0, 0, 0);
    const QString blue = LightCommand(m_slot, 0, 0, 255);
    const int step = DongleWaits::Current().blinkStepMs;
    sendToLink(green);
    // Off one step before each green, twenty times, then blue; timers die with the device.
    for (int i = 1; i <= 20; ++i) {
        // All timers are set at once, counted from now: off at steps 1, 3 to 39, green at 2, 4 to
        // 40, so green and off take turns one step apart.
        QTimer::singleShot((2 * i - 1) * step, this, [this, off] { sendToLink(off); });
        QTimer::singleShot(2 * i * step, this, [this, green] { sendToLink(green); });
    }
    // One step after the last green, so blue is the colour that stays.
    QTimer::singleShot(41 * step, this, [this, blue] { sendToLink(blue); });
}

void NodeDevice::sendToLink(const QString& command)
{
    if (m_link)
        m_link->send(command);
}
