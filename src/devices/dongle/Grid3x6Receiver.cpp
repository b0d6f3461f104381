/*
 * Probes USB serial ports on a timer, turns the ones that answer into VideDeve links and keeps the
 * devices those links report. scanPorts opens the probes, onProbeData waits for the answer and
 * addLink hands the port to a link, whose queued reports reach the device list through
 * connectLink. Searches and connect lists go the other way, from the receiver to its links.
 * m_links decides which reports still count, and generation cancels delayed commands that a later
 * spreading, clearing or switch-off has overtaken.
 */
#include "devices/dongle/Grid3x6Receiver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSerialPort>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <memory>

#include "devices/DataCounter.h"
#include "devices/dongle/BracketedMessage.h"
#include "devices/dongle/DonglePorts.h"
#include "devices/dongle/DongleWaits.h"
#include "devices/dongle/NodeDevice.h"
#include "devices/dongle/Settings3x6.h"
#include "devices/dongle/VideDeve.h"
#include "devices/dongle/VideDeveUpdaterWidget.h"
#include "widgets/theme/StyleHelper.h"

namespace {

// The icon has room for 3 by 3 cells of 8 pixels; iconImage fills at most two columns of three,
// hence 6 cells.
constexpr int IconSize = 24;
constexpr int CellSize = 8;
constexpr int MaxIconCells = 6;
// Where the connect entries of a dongle show in its cell, in slot order.
constexpr int EntryDots[4][2] = {{2, 2}, {2, 3}, {3, 2}, {3, 3}};
const QColor HotColor(0xCC, 0x33, 0x00);
const QColor WarmColor(0xFF, 0x88, 0x00);

} // namespace

QList<Grid3x6Receiver*> Grid3x6Receiver::Receivers()
{
    // Created at the first call, which therefore needs an existing application object to become
    // the parent.
    static QList<Grid3x6Receiver*> receivers;
    // The one receiver of the process ends with the application object.
    if (receivers.isEmpty())
        receivers.append(new Grid3x6Receiver(QCoreApplication::instance()));
    return receivers;
}

Grid3x6Receiver::Grid3x6Receiver(QObject* parent, QString settingsPath)
    : AbstractReceiver(parent), probeConnections(QString()), linkConnections(QString())
{
    m_settings = new Settings3x6(std::move(settingsPath), this);
    m_settings->reload();
    connect(m_settings, &Settings3x6::changedLogOutput, this, [this](bool on) {
        for (VideDeve* link : std::as_const(m_links))
            link->setLogOutput(on);
    }, Qt::QueuedConnection);
    // The interval is read once, so a change of DongleWaits after this point does not reach the
    // timer. The direct call of scanPorts spares the first dongle a whole interval of waiting.
    scanTimer = new QTimer(this);
    scanTimer->setInterval(DongleWaits::Current().scanIntervalMs);
    connect(scanTimer, &QTimer::timeout, this, &Grid3x6Receiver::scanPorts, Qt::QueuedConnection);
    scanTimer->start();
    scanPorts();
}

Grid3x6Receiver::~Grid3x6Receiver()
{
    scanTimer->stop();
    probeConnections.clear();
    linkConnections.clear();
    // Each link says "stop" as it goes; its devices go with it while the receiver can
    // still forget them.
    const QList<VideDeve*> links = m_links;
    // The list is emptied before the links are deleted, so isLink already refuses them while they
    // go.
    m_links.clear();
    qDeleteAll(links);
}

QString Grid3x6Receiver::receiverType()
{
    return QString::fromLatin1(ReceiverType);
}

QString Grid3x6Receiver::title()
{
    return QStringLiteral("Grid3x") + QString::number(m_links.size());
}

QString Grid3x6Receiver::description()
{
    // The title counts the dongles ("Grid3x0"); the description says so in words.
    return tr("Grid3x6 dongles connected: %1").arg(m_links.size());
}

// ---- dongles

void Grid3x6Receiver::scanPorts()
{
    // Sent at each scan, even when disabled, because the icon shows temperatures that change
    // without any link coming or going.
    emit iconChanged();
    if (!enabled)
        return;
    // Probes still unanswered from the previous scan are closed, so a dongle has one interval
    // (2000 ms by default) to answer. Their ports are then free to be opened again below.
    dropProbes();
    for (const SerialPortEntry& entry : DonglePorts::Available()) {
        if (!enabled)
            break;
        if (!DonglePorts::IsCandidate(entry))
            continue;
        // A linked port is already open and must not be disturbed by a probe.
        const bool linked = std::any_of(m_links.cbegin(), m_links.cend(), [&](VideDeve* link) {
            return link->portName() == entry.portName;
        });
        if (linked)
            continue;
        QSerialPort* port = DonglePorts::Open(entry.portName, this);
        if (!port)
            continue;
        // The splitter is a child of the port and is deleted with it, unless addLink removes it
        // earlier.
        Probe probe{port, new BracketedMessage(port)};
        probeConnections << connect(port, &QSerialPort::readyRead, this,
                                    [this, port] { onProbeData(port); }, Qt::QueuedConnection);
        probes.append(probe);
        VideDeve::sendRaw(QStringLiteral("videdeve"), port, 0);
    }
}

void Grid3x6Receiver::dropProbes()
{
    probeConnections.clear();
    for (const Probe& probe : std::as_const(probes)) {
        // Closing releases the port at once, while the deletion waits for the event loop. Without
        // it the same scan could not open the port again.
        probe.port->close();
        probe.port->deleteLater();
    }
    probes.clear();
}

void Grid3x6Receiver::onProbeData(QSerialPort* port)
{
    const auto probe = std::find_if(probes.cbegin(), probes.cend(),
                                    [port](const Probe& p) { return p.port == port; });
    // A probe dropped by a later scan may still have its last read queued.
    if (probe == probes.cend())
        return;
    // The answer may come in several reads; the probe's splitter keeps the unfinished part between
    // them. A message must equal ProbeAnswer as a whole.
    const QList<QByteArray> messages = probe->splitter->split(port->readAll());
    // addLink empties probes and deletes the splitter, so probe must not be used after this call.
    if (messages.contains(QByteArray(ProbeAnswer)))
        addLink(port);
}

void Grid3x6Receiver::addLink(QSerialPort* port)
{
    // The other probes are dropped as well, so one scan links at most one dongle. With three
    // dongles and a 2000 ms interval, the third is linked by the third scan at the earliest, about
    // 4 seconds after the first.
    probeConnections.clear();
    for (const Probe& probe : std::as_const(probes)) {
        if (probe.port == port) {
            // Only the splitter goes: the open port passes to the link, which from now on is its
            // sole reader.
            delete probe.splitter;
            continue;
        }
        probe.port->close();
        probe.port->deleteLater();
    }
    probes.clear();

    auto* link = new VideDeve(port, this);
    link->setLogOutput(m_settings->getLogOutput());
    m_donglePorts.append(link->portName());
    // The link may be connected before it is in m_links, because its reports are queued and are
    // checked against the list on delivery.
    connectLink(link);
    m_links.append(link);
    qDebug() << "NOW NODES" << m_links.size();
    emit titleChanged();
    emit capacityUpdated();
    emit iconChanged();
}

bool Grid3x6Receiver::isLink(const QPointer<VideDeve>& link) const
{
    // The pointer is null once the link is deleted. The list also excludes a link that was dropped
    // but still waits for its deletion.
    return link && m_links.contains(link.data());
}

void Grid3x6Receiver::connectLink(VideDeve* link)
{
    const QPointer<VideDeve> guard(link);
    // Every report is queued: one that arrives after its link was dropped is ignored.
    auto relay = [&](auto signal, auto handler) {
        // The handler is copied into the connection and gets the link as its first argument.
        // Filing the connection under the link lets dropLink remove all of them in one call.
        linkConnections.append(connect(link, signal, this,
                                       [this, guard, handler](auto... args) {
                                           if (isLink(guard))
                                               handler(guard.data(), args...);
                                       }, Qt::QueuedConnection),
                               link, this);
    };
    relay(&VideDeve::deviceFound, [this](VideDeve*, QString name, QStringList channels,
                                         int rate, QStringList variants) {
        onDeviceFound(name, channels, rate, variants);
    });
    relay(&VideDeve::deviceConnected,
          [this](VideDeve* source, QString name, QStringList channels, int rate) {
              onDeviceConnected(source, name, channels, rate);
          });
    relay(&VideDeve::deviceLost, [this](VideDeve*, QString name) {
        // A lost device stays in the list and waits; only the loss of its link or a clearing
        // removes it.
        if (NodeDevice* device = nodeOf(name))
            device->setState(AbstractDevice::AWAITING_CONNECTION);
        searchCheck();
    });
    relay(&VideDeve::newValues, [this](VideDeve*, QString name, QList<QList<float>> values) {
        NodeDevice* device = nodeOf(name);
        if (!device)
            return;
        // Arriving values prove the connection, so they also bring back a device that was reported
        // lost. searchCheck counts the devices, which is worth doing per sample only while a
        // search waits for its end.
        device->emitSample(values);
        device->setState(AbstractDevice::CONNECTED);
        if (searching)
            searchCheck();
    });
    relay(&VideDeve::newAccelerometerData,
          [this](VideDeve*, QString name, QList<QList<float>> values) {
              if (NodeDevice* device = nodeOf(name))
                  device->emitAccelerometerSample(values);
          });
    relay(&VideDeve::deviceBatteryUpdated, [this](VideDeve*, QString name, int battery) {
        if (NodeDevice* device = nodeOf(name))
            device->setBatteryLevel(battery);
    });
    relay(&VideDeve::onBadLinkPacket, [this](VideDeve*, QString name) {
        if (NodeDevice* device = nodeOf(name)) {
            DataCounter* counter = device->dataCounter();
            // A negative count is treated as zero, so -1 becomes 1 with the first bad packet.
            counter->badLinkPacketCount = std::max(counter->badLinkPacketCount, 0) + 1;
        }
    });
    relay(&VideDeve::onLostPacket, [this](VideDeve*, QString name, int packets) {
        if (NodeDevice* device = nodeOf(name))
            device->dataCounter()->lostPacketCount = packets;
    });
    relay(&VideDeve::searchStarted, [this](VideDeve*) {
        searching = true;
        emit searchStarted();
    });
    relay(&VideDeve::searchFinished, [this](VideDeve*) {
        searching = false;
        emit searchFinished();
    });
    relay(&VideDeve::restarted, [this](VideDeve* source) { onRestarted(source); });
    relay(&VideDeve::onDisconnected, [this](VideDeve* source) { dropLink(source); });
}

void Grid3x6Receiver::dropLink(VideDeve* link)
{
    // The connections go first, so that no report of this link interferes with the removal. The
    // devices are walked on a copy because removeDevice changes the list. The link itself is
    // deleted last and later, since its devices are compared with it and signal receivers may
    // still look at it.
    linkConnections.removeObjectConnections(link);
    const QList<AbstractDevice*> devices = m_devices;
    for (AbstractDevice* device : devices) {
        auto* node = qobject_cast<NodeDevice*>(device);
        if (node && node->link() == link)
            removeDevice(node, true);
    }
    m_links.removeAll(link);
    assignments.remove(link);
    emit titleChanged();
    searchCheck();
    emit iconChanged();
    link->deleteLater();
}

// ---- devices

NodeDevice* Grid3x6Receiver::nodeOf(const QString& name)
{
    // Null for an unknown name and for a device of another type, so callers have to test the
    // result.
    return qobject_cast<NodeDevice*>(findDevice(name));
}

void Grid3x6Receiver::onDeviceFound(const QString& name, const QStringList& channels,
                                    int samplingRate, const QStringList& variants)
{
    AbstractDeviceInfo info;
    info.name = name;
    info.serial = name;
    info.reserved = 0;
    info.channelCount = int(channels.size());
    info.samplingRate = samplingRate;
    info.variants = variants;
    foundDevices.append(info);
    emit deviceFound(info);
    searchCheck();
}

void Grid3x6Receiver::onDeviceConnected(VideDeve* link, const QString& name,
                                        const QStringList& channels, int samplingRate)
{
    qDebug() << "NODE DEV CON" << name;
    NodeDevice* device = nullptr;
    if (AbstractDevice* known = findDevice(name)) {
        device = qobject_cast<NodeDevice*>(known);
    } else {
        QString base = name;
        QString variant;
        // "Node[A]" gives the base "Node" and the variant "A". With the brackets in reverse order
        // the variant stays empty and the base still ends at the opening one.
        const qsizetype open = name.indexOf(QLatin1Char('['));
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        if (open >= 0 && close >= 0) {
            if (close > open)
                variant = name.mid(open + 1, close - open - 1);
            base = name.left(open);
        }
        // A slot may supply its own device by writing the pointer into supplied as a number; zero
        // means a new one is made. The slot has to run during the emit, and the pointer must be a
        // NodeDevice, since the cast checks nothing.
        qint64 supplied = 0;
        emit stubDevice(base, supplied);
        device = supplied ? reinterpret_cast<NodeDevice*>(supplied)
                          : new NodeDevice(base, variant, channels, float(samplingRate), link);
        addDevice(device, true);
        device->setState(AbstractDevice::CONNECTED);
    }
    if (device) {
        // Known devices are bound again too, because a device may come back on another dongle or
        // in another slot.
        device->bind(link, link->slotOf(BaseName(name)));
        device->setState(AbstractDevice::CONNECTED);
    }
    searchCheck();
}

void Grid3x6Receiver::onRestarted(VideDeve* link)
{
    // A restarted dongle gets its connect list again. Testing for the key keeps a dongle without
    // an assignment apart from one that was dealt an empty list.
    if (assignments.contains(link))
        link->connectDevices(assignments.value(link));
    searchCheck();
}

void Grid3x6Receiver::searchCheck()
{
    if (autoConnectNames.isEmpty())
        return;
    // Only the number of connected devices is compared, not their names. With three names and two
    // devices connected a search is on; the third connection ends it. Signals go out only when the
    // state changes, so repeated calls are harmless.
    const auto connected =
        std::count_if(m_devices.cbegin(), m_devices.cend(), [](AbstractDevice* device) {
            return device->connectionState() == AbstractDevice::CONNECTED;
        });
    if (connected == autoConnectNames.size()) {
        if (searching) {
            searching = false;
            emit searchFinished();
        }
    } else if (!searching) {
        searching = true;
        emit searchStarted();
    }
}

void Grid3x6Receiver::forgetDevices()
{
    // The list is emptied before the deletions are queued, so no lookup finds a device that is
    // about to go.
    const QList<AbstractDevice*> devices = m_devices;
    m_devices.clear();
    for (AbstractDevice* device : devices)
        device->deleteLater();
}

void Grid3x6Receiver::releaseDevice(AbstractDevice* device)
{
    if (device)
        device->deleteLater();
}

// ---- search and connection

void Grid3x6Receiver::connectAutoConnectable()
{
    // Set even when there is nothing to connect yet, so the mode is kept for later.
    connectMode = true;
    if (m_links.isEmpty() || autoConnectNames.isEmpty())
        return;
    // Names beyond the capacity are left out. The rest are dealt in turn: five names on two
    // dongles give the first one names 1, 3 and 5 and the second names 2 and 4.
    const int count = std::min(int(autoConnectNames.size()), capacity());
    const int dongles = int(m_links.size());
    QList<QStringList> dealt(dongles);
    for (int i = 0; i < count; ++i)
        dealt[i % dongles].append(autoConnectNames.at(i));
    assignments.clear();
    // A new generation makes connect lists still waiting from an earlier spreading lapse when
    // their timers fire.
    ++generation;
    for (int k = 0; k < dongles; ++k) {
        VideDeve* link = m_links.at(k);
        qDebug() << "NODE" << link->portName() << k << dealt.at(k);
        assignments.insert(link, dealt.at(k));
        // The lists go out one step apart, at 0, 700 and 1400 ms for three dongles with the
        // default step. A dongle left without names is sent its empty list too.
        sendAssignment(link, dealt.at(k), k * DongleWaits::Current().spreadStepMs);
    }
    searching = true;
}

void Grid3x6Receiver::sendAssignment(VideDeve* link, QStringList entries, int delayMs)
{
    const QPointer<VideDeve> guard(link);
    // The number is kept with the timer and compared when it fires. The link is the timer's
    // context, so a deleted link takes its pending command with it.
    const int made = generation;
    QTimer::singleShot(delayMs, link, [this, guard, made, entries] {
        if (made == generation && isLink(guard))
            guard->connectDevices(entries);
    });
}

void Grid3x6Receiver::startSearch(bool connect)
{
    qDebug() << "STARTING SEARCH!";
    // Stopping first ends a running search and forgets the present devices. In connect mode that
    // is all that happens here; scanning is for finding devices only.
    stopSearch();
    connectMode = connect;
    if (connectMode || m_links.isEmpty())
        return;
    qDebug() << "Start search";
    foundDevices.clear();
    for (VideDeve* link : std::as_const(m_links)) {
        qDebug() << "NODE" << link->serialNumber();
        link->startScan();
    }
    searching = true;
    emit searchStarted();
}

void Grid3x6Receiver::stopSearch()
{
    for (VideDeve* link : std::as_const(m_links))
        link->stop();
    if (searching) {
        searching = false;
        emit searchFinished();
    }
    // The devices are gone from the list before devicesCleared, so a slot reading it finds it
    // empty.
    forgetDevices();
    emit devicesCleared();
}

void Grid3x6Receiver::clearDevices()
{
    // Without assignments a dongle that restarts during the clearing is not told to connect again,
    // and the new generation cancels connect lists still on their way.
    assignments.clear();
    const int made = ++generation;
    if (m_links.isEmpty())
        return;
    const int step = DongleWaits::Current().clearStepMs;
    const int dongles = int(m_links.size());
    // Both the last timer and the end of this method call finish; the shared flag lets the base
    // class clear only once. It is shared because a timer may fire after this method has returned.
    auto cleared = std::make_shared<bool>(false);
    auto finish = [this, cleared] {
        if (*cleared)
            return;
        *cleared = true;
        AbstractReceiver::clearDevices();
    };
    for (int i = 0; i < dongles; ++i) {
        const QPointer<VideDeve> guard(m_links.at(i));
        const bool last = i == dongles - 1;
        // Two dongles at the default 200 ms are stopped after 200 and 400 ms, and the wait below
        // lasts 400 ms.
        QTimer::singleShot(step * (i + 1), this, [this, guard, made, finish, last] {
            // A spreading made meanwhile is not stopped again.
            if (made == generation && isLink(guard))
                guard->stop();
            if (last)
                finish();
        });
    }
    // Other events are handled during this wait, so slots may run and even start a new spreading
    // before the method returns.
    QEventLoop wait;
    QTimer::singleShot(step * dongles, &wait, &QEventLoop::quit);
    wait.exec();
    // The last stop may fire right after the wait: the devices are gone when this returns.
    finish();
}

void Grid3x6Receiver::setEnabled(bool on)
{
    enabled = on;
    if (!on) {
        // Cut first, so that reports caused by the closing below are not handled. Switching on
        // needs no counterpart: the scan timer keeps running and its next tick probes the ports
        // again.
        linkConnections.clear();
        for (AbstractDevice* device : std::as_const(m_devices))
            device->close();
        forgetDevices();
        for (VideDeve* link : std::as_const(m_links)) {
            link->stop();
            // The port is closed at once and not only with the deferred deletion, so it is free
            // for other programs or a quick switch back on.
            link->closePort();
            link->deleteLater();
        }
        m_links.clear();
        assignments.clear();
        ++generation;
        dropProbes();
    }
    emit titleChanged();
}

// ---- status, icon and dialog

int Grid3x6Receiver::ShownTemperature(double celsius)
{
    // Rounded up, so 50.1 is shown as 51 and already takes the colour of the next band.
    return int(std::ceil(celsius));
}

QString Grid3x6Receiver::TemperatureColor(int shown)
{
    // Each upper limit belongs to its band: 30 is still the first colour, 31 the second. The last
    // value also carries a font weight, which works because statusTable puts the text inside a
    // style attribute.
    if (shown <= 30)
        return QStringLiteral("#159");
    if (shown <= 40)
        return QStringLiteral("#3C0");
    if (shown <= 50)
        return QStringLiteral("#FC0");
    if (shown <= 60)
        return QStringLiteral("#C60");
    return QStringLiteral("#C30; font-weight: bold");
}

QString Grid3x6Receiver::statusTable() const
{
    QString html = QStringLiteral(
        "<table cellspacing=\"0\" cellpadding=\"5\" border=0 style=\"width: 100%;\">");
    html += QStringLiteral("<tr style=\"color: #999\"><td>COM</td><td width=\"70\">SN</td><td>")
        + tr("Version")
        + QStringLiteral("</td><td>N</td><td style=\"text-align: right\" width=\"50\">")
        + tr("Temp") + QStringLiteral("</td><td width=\"100\" style=\"text-align: right\">")
        + tr("Ping") + QStringLiteral("</td></tr>");
    // Sorted on a copy, because the order of m_links decides how names are dealt and where the
    // cells of the icon stand.
    QList<VideDeve*> sorted = m_links;
    std::stable_sort(sorted.begin(), sorted.end(), [](VideDeve* a, VideDeve* b) {
        return a->portName() < b->portName();
    });
    for (VideDeve* link : std::as_const(sorted)) {
        // A value below 1 is shown as a question mark; it still gets the colour of the lowest
        // band.
        const int shown = ShownTemperature(link->temperature());
        // Serial number and version come from the dongle: shown, never interpreted.
        html += QStringLiteral("<tr><td style=\"color: #CCC\">")
            + QString(link->portName()).remove(QLatin1String("COM")).toHtmlEscaped()
            + QStringLiteral("</td>  <td>") + link->serialNumber().toHtmlEscaped()
            + QStringLiteral("</td>  <td style=\"color: #159\">") + link->version().toHtmlEscaped()
            + QStringLiteral("</td>  <td>") + QString::number(link->deviceCount())
            + QStringLiteral("</td>  <td style=\"text-align: right; color: ")
            + TemperatureColor(shown) + QStringLiteral("\">")
            + (shown < 1 ? QStringLiteral("?") : QString::number(shown))
            + QStringLiteral("°C</td><td style=\"text-align: right; color: #C06\">")
            + QString::number(link->ping()) + QStringLiteral("ms</td></tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}

void Grid3x6Receiver::fillMenu(QMenu* menu)
{
    if (!menu || m_links.isEmpty())
        return;
    menu->addSeparator();
    auto* label = new QLabel();
    label->setTextFormat(Qt::RichText);
    label->setText(statusTable());
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    menu->addAction(action);
    // The timer goes with its label, so a menu destroyed without hiding leaves none behind.
    auto* timer = new QTimer(label);
    // The menu may outlive the receiver; the table then simply keeps its last text.
    const QPointer<Grid3x6Receiver> receiver(this);
    connect(timer, &QTimer::timeout, label, [receiver, label] {
        if (receiver)
            label->setText(receiver->statusTable());
    });
    timer->start(DongleWaits::Current().statusRefreshMs);
    // Label and action are removed when the menu hides, so that the next filling does not add a
    // second table. They are deleted later because the menu is still working with them during this
    // signal.
    connect(menu, &QMenu::aboutToHide, label, [timer, label, action] {
        timer->stop();
        label->deleteLater();
        action->deleteLater();
    }, Qt::SingleShotConnection);
}

QImage Grid3x6Receiver::iconImage() const
{
    if (m_links.isEmpty())
        return QImage();
    QImage image(IconSize, IconSize, QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    const int cells = std::min(int(m_links.size()), MaxIconCells);
    // One dongle gives one cell, two stand in a column, three or four fill 2 by 2, and five or six
    // take two columns of three.
    const int columns = cells <= 2 ? 1 : 2;
    const int rows = cells == 1 ? 1 : cells <= 4 ? 2 : 3;
    // Half of the unused width, 4 pixels per missing column, centres the cells; the extra pixel
    // leaves room for the hot frame. One dongle starts at 9, two columns start at 5.
    const int left = (3 - columns) * 4 + 1;
    const int top = (3 - rows) * 4 + 1;
    const QColor main = StyleHelper::MainColor();
    QPainter painter(&image);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < cells; ++i) {
        const VideDeve* link = m_links.at(i);
        const int x = left + (i % columns) * CellSize;
        const int y = top + (i / columns) * CellSize;
        const int shown = ShownTemperature(link->temperature());
        // From 60 on, the cell gets a second frame around it and keeps the hot pen for the inner
        // square. Up to 50 the main colour is used, from 51 to 59 the warm one.
        if (shown >= 60) {
            painter.setPen(QPen(HotColor, 1));
            painter.drawRect(x - 1, y - 1, 6, 6);
        } else {
            painter.setPen(QPen(shown <= 50 ? main : WarmColor, 1));
        }
        painter.drawRect(x, y, 4, 4);
        painter.setPen(QPen(main, 1));
        // EntryDots has four places, so further devices get no dot.
        for (int e = 0; e < std::min(link->deviceCount(), 4); ++e)
            painter.drawPoint(x + EntryDots[e][0], y + EntryDots[e][1]);
    }
    return image;
}

QIcon Grid3x6Receiver::icon()
{
    if (m_links.isEmpty())
        return QIcon();
    return QIcon(QPixmap::fromImage(iconImage()));
}

QDialog* Grid3x6Receiver::settingsDialog()
{
    QMap<QString, QString> versions;
    // The port list keeps ports whose link has gone; these are skipped. A port linked twice
    // appears once, since it is the key of the map. A dongle that has not told its version is left
    // out.
    for (const QString& port : std::as_const(m_donglePorts)) {
        const auto link = std::find_if(m_links.cbegin(), m_links.cend(),
                                       [&](VideDeve* l) { return l->portName() == port; });
        if (link == m_links.cend())
            continue;
        qDebug() << "NODE" << port << (*link)->version();
        if (!(*link)->version().isEmpty())
            versions.insert(port, (*link)->version());
    }
    // The dialog has no parent, so the caller has to delete it.
    return new VideDeveUpdaterWidget(versions, m_settings, nullptr);
}
