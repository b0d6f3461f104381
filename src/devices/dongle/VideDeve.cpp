/*
 * Speaks with one dongle over a serial port and turns what arrives into signals. Bytes go from
 * onReadyRead() to the splitter, whose messages reach parseMessage() through a queued connection;
 * text answers are matched there by their beginning, and the rest is taken as sample frames. The
 * list given to connectDevices() fixes the slots: entries, capabilities and decoders share one
 * index. The dongle's connected report sets the kind of a slot, which decodeFrame() then uses to
 * choose a decoder. A poll timer requests values and reopens a silent port.
 */
#include "devices/dongle/VideDeve.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/platform/ArrivalClock.h"
#include "core/text/TextHelper.h"
#include "devices/AbstractReceiver.h"
#include "devices/belt/OrvaneDecoders.h"
#include "devices/belt/OrvaneCatalog.h"
#include "devices/dongle/BracketedMessage.h"
#include "devices/dongle/DongleWaits.h"
#include "devices/headset/ZumeloDataGrabber.h"
#include "devices/headset/ZumeloDevice.h"
#include "devices/processing/DeviceFiles.h"

namespace {

// Slots prepared at construction; connectDevices() adds more for a longer list.
constexpr int Slots = 4;
// "1".."6": data of slot 0..5; "x", "y", "z", "w", "v", "u": motion of slot 0..5.
constexpr char SlotCharacters[] = "123456xyzwvu";
constexpr int SlotKinds = 6;
// The 16-channel belts refer their channels to this one, which leaves the blocks.
constexpr int Belt16Reference = 15;

// How long the dongle has been silent is measured on the arrival clock, which a wall clock
// set back or forward does not move.
qint64 now()
{
    // Microseconds become milliseconds, the unit of the waits this is compared with.
    return ArrivalClock::nowUs() / 1000;
}

// The text after the first "=", without surrounding white space.
QString valueOf(const QByteArray& message)
{
    // Without a "=" indexOf gives -1, so the cut starts at 0 and the whole message is the value.
    return QString::fromUtf8(message.mid(message.indexOf('=') + 1)).trimmed();
}

// Looks at the first row alone; a block that fails this is not emitted.
bool hasSamples(const QList<QList<float>>& block)
{
    return !block.isEmpty() && !block.first().isEmpty();
}

// The body of a data frame: the byte after an escape byte is taken XOR 0x20. False for a
// frame that ends in a lone escape byte, which has nothing left to unescape.
bool unescape(const QByteArray& frame, qsizetype from, QByteArray& out)
{
    out.clear();
    const char* bytes = frame.constData();
    for (qsizetype i = from; i < frame.size(); ++i) {
        char c = bytes[i];
        if (c == VideDeve::EscapeByte) {
            if (++i == frame.size())
                return false;
            // The index has already moved to the escaped byte: 0x5B, for example, becomes 0x7B.
            c = char(bytes[i] ^ 0x20);
        }
        out.append(c);
    }
    return true;
}

// What a device name tells of its channels, rate and kind; empty for unknown kinds.
DeviceCapability capabilityOf(const QString& name)
{
    if (ZumeloDevice::isZumeloName(name))
        return ZumeloDevice::capabilityByDeviceName(name);
    if (!OrvaneCatalog::isOrvaneName(name))
        return {};
    DeviceCapability capability = OrvaneCatalog::capabilityByDeviceName(name, QString(), true);
    // The name list drops the reference channel as well, so that names and block rows stay in
    // step.
    if (capability.deviceTypeName == QLatin1String("Orvane16"))
        capability.channelNames.removeAt(Belt16Reference);
    return capability;
}

} // namespace

// Names that sort after this one are offered the gyro variants and are decoded with the newer
// flag.
const QString VideDeve::BoundaryName = QStringLiteral("EMG-TROV-1086");

// Takes over the port. Without one, or with a closed one, the first poll turns the link to
// disconnected.
VideDeve::VideDeve(QSerialPort* serialPort, QObject* parent)
    : QObject(parent), timerConnections(QString()), portConnections(QString()), port(serialPort)
{
    provideSlots(Slots);
    pollTimer = new QTimer(this);
    pollTimer->setInterval(DongleWaits::Current().pollIntervalMs);
    timerConnections << connect(pollTimer, &QTimer::timeout, this,
                                &VideDeve::connectionTimerHandler, Qt::QueuedConnection);
    pollTimer->start();
    splitter = new BracketedMessage(this);
    // Queued, so a message is handled after onReadyRead() has returned; a handler that closes the
    // port does not pull it away in the middle of a read.
    timerConnections << connect(splitter, &BracketedMessage::messageReceived, this,
                                &VideDeve::parseMessage, Qt::QueuedConnection);
    if (port) {
        port->setParent(this);
        m_portName = port->portName();
    }
    // Nobody outside can have connected to the signals yet, so an owner does not hear of this
    // first change.
    setConnected(true);
    splitter->clear();
    if (port) {
        portConnections << connect(port, &QSerialPort::errorOccurred, this,
                                   &VideDeve::onPortError, Qt::DirectConnection);
        portConnections << connect(port, &QSerialPort::readyRead, this, &VideDeve::onReadyRead,
                                   Qt::DirectConnection);
    }
    // Counts as a first sign of life: the dongle gets the full silence time before its port is
    // reopened.
    lastReceived = now();
}

VideDeve::~VideDeve()
{
    pollTimer->stop();
    timerConnections.clear();
    // A link that is going reports nothing more, not even a failing last write.
    portConnections.clear();
    send(QStringLiteral("stop"));
    // The port goes with the link; what was written must leave first.
    if (port && port->isOpen())
        port->flush();
}

// The lists grow and do not shrink. parseConnected() and decodeFrame() index them by slot without
// a check, so they must cover all entries.
void VideDeve::provideSlots(qsizetype count)
{
    while (qsizetype(decoders.size()) < count)
        decoders.push_back(std::make_unique<ZumeloDataGrabber>(6, ZumeloFrameDefault));
    while (capabilities.size() < count)
        capabilities.append(DeviceCapability());
}

// Data up to MaxFramedBytes leaves as one message in braces. Longer data leaves in bare pieces,
// for which waitMs is not used.
void VideDeve::sendRaw(QByteArray data, QIODevice* device, int waitMs)
{
    if (!device || !device->isOpen()) {
        qDebug() << "GridPort closed";
        return;
    }
    if (data.size() <= MaxFramedBytes) {
        device->write('{' + data + '}');
        if (waitMs > 0)
            device->waitForBytesWritten(waitMs);
        return;
    }
    // If the limit were 100, 250 bytes would leave as pieces of 100, 100 and 50. Each is given
    // time to go out before the next is written; a wait that runs out does not stop the rest.
    for (qsizetype at = 0; at < data.size(); at += MaxFramedBytes) {
        device->write(data.mid(at, MaxFramedBytes));
        device->waitForBytesWritten(DongleWaits::Current().pieceWaitMs);
    }
}

void VideDeve::sendRaw(QString text, QIODevice* device, int waitMs)
{
    sendRaw(text.toUtf8(), device, waitMs);
}

void VideDeve::send(QString command, int waitMs)
{
    const QByteArray bytes = command.toUtf8();
    if (port)
        sendRaw(bytes, port, waitMs);
    else
        qDebug() << "NO PORT TO SEND MESSAGES TO";
    // Outgoing commands are logged once a file is open; they do not open one themselves.
    if (logFile)
        log(port ? bytes : "NO PORT! " + bytes, false);
}

void VideDeve::connectDevices(QStringList list)
{
    entries = std::move(list);
    provideSlots(entries.size());
    // The old kinds go with the old list. A slot has no kind until parseConnected() sets it, so a
    // new device is not decoded as its predecessor.
    for (DeviceCapability& capability : capabilities)
        capability = DeviceCapability();
    // Entries A and B give "connect:A;B;", and their positions become slots 0 and 1.
    if (entries.isEmpty())
        send(QStringLiteral("stop"));
    else
        send(QStringLiteral("connect:") + entries.join(QLatin1Char(';')) + QLatin1Char(';'));
}

void VideDeve::startScan()
{
    send(QStringLiteral("startscan"));
}

void VideDeve::stop()
{
    send(QStringLiteral("stop"));
}

// Gives up the port while the link lives on. The connected state is not touched here: the next
// poll finds no port and reports the disconnection.
void VideDeve::closePort()
{
    if (!port)
        return;
    // Cut first, so that closing the port cannot call back into onPortError().
    portConnections.clear();
    // A command just sent (the receiver's "stop") must leave before the port is given up.
    if (port->isOpen())
        port->flush();
    port->close();
    // Deleted from the event loop, so that a port signal still on the call stack can return.
    port->deleteLater();
    port = nullptr;
    m_serialNumber.clear();
    m_version.clear();
    m_portName.clear();
    emit gotPortName(QString());
    emit gotVersion(QString());
    emit gotSerialNumber(QString());
}

// Switching on opens nothing yet: the file starts with the next bytes that arrive.
void VideDeve::setLogOutput(bool on)
{
    logSwitch = on;
    if (!on)
        closeLog();
}

// Milliseconds since the last message from the splitter, or -1 without an open port. Bytes that
// have not completed a message do not count.
qint64 VideDeve::ping() const
{
    if (!port || !port->isOpen())
        return -1;
    return now() - lastReceived;
}

int VideDeve::slotOf(QString name) const
{
    return AbstractReceiver::IndexOfDeviceEntry(entries, name);
}

QString VideDeve::logFilePath() const
{
    return logFile ? logFile->fileName() : QString();
}

// Acts on changes alone, so repeated calls with the same state emit nothing. The state is stored
// before the signals, and handlers that read it see the new value.
void VideDeve::setConnected(bool on)
{
    if (on == connected)
        return;
    connected = on;
    qDebug() << m_portName << (on ? "connected" : "DISCONNECTED");
    emit connectedChanged(on);
    if (on) {
        emit onConnected();
        return;
    }
    emit onDisconnected();
    closeLog();
}

void VideDeve::onReadyRead()
{
    if (!port)
        return;
    const QByteArray chunk = port->readAll();
    if (chunk.isEmpty())
        return;
    // Logged as read, before splitting, so the log also shows incomplete messages.
    log(chunk, true);
    splitter->split(chunk);
}

void VideDeve::onPortError(QSerialPort::SerialPortError error)
{
    // Opening reports NoError here, and a write that waited too long a timeout: the port
    // still works in both cases.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    qDebug() << "NODE COM ERROR" << m_portName
             << QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error);
    // The port stays open here, but the poll handler returns at once from now on and does not
    // bring the link back.
    setConnected(false);
}

void VideDeve::connectionTimerHandler()
{
    if (!connected)
        return;
    // Notices a port that was closed or given up since the last poll.
    setConnected(port && port->isOpen());
    if (!connected)
        return;
    const DongleWaits& waits = DongleWaits::Current();
    const qint64 time = now();
    // A reopened port gets the same time to answer before it is reopened again; meanwhile
    // the polls go on, or a dongle that only answers polls would never be heard again.
    if (time - std::max(lastReceived, lastReopen) > waits.silenceMs) {
        // A port that fails to open stays closed, so the next poll at the latest reports the link
        // as disconnected.
        port->close();
        const bool reopened = port->open(QIODevice::ReadWrite);
        lastReopen = time;
        qDebug() << "RECONN" << m_serialNumber << reopened;
        return;
    }
    // One request per poll: the serial number until it is known, then the battery when due,
    // otherwise the temperature. The answers also keep lastReceived fresh, so an idle dongle is
    // not taken for a silent one.
    if (m_serialNumber.isEmpty()) {
        send(QStringLiteral("sn"));
    } else if (lastBatteryRequest == 0 || time - lastBatteryRequest > waits.batteryPeriodMs) {
        send(QStringLiteral("battery"));
        lastBatteryRequest = time;
    } else {
        send(QStringLiteral("temp"));
    }
}

void VideDeve::parseMessage(QByteArray message)
{
    // Set before the content is looked at: even a message that nothing below can read proves that
    // the dongle is alive.
    lastReceived = now();
    if (message.startsWith("sn=")) {
        parseSerialNumber(message);
    } else if (message.startsWith("battery")) {
        parseBattery(message);
    } else if (message.startsWith("version=")) {
        m_version = QString::fromUtf8(message.mid(8));
        emit gotVersion(m_version);
    } else if (message.startsWith("HEAP=")) {
        GlobalConsole::writeLine(QString::fromUtf8(message));
    } else if (message.startsWith("t=")) {
        bool ok = false;
        // Unreadable text ends as 0, below the 1 from which the receiver takes a temperature as
        // known.
        m_temperature = message.mid(2).toDouble(&ok);
        if (!ok)
            m_temperature = 0;
    } else if (message.startsWith("v=")) {
        m_version = QString::fromUtf8(message.mid(2));
        emit gotVersion(m_version);
    } else if (message == "scanstarted") {
        emit searchStarted();
    } else if (message == "scanstopped") {
        emit searchFinished();
    } else if (message == "VideDeve") {
        emit restarted();
    } else if (message.startsWith("lost=")) {
        emit deviceLost(QString::fromUtf8(message.mid(message.indexOf('=') + 1)));
    } else if (message.startsWith("f=")) {
        parseFound(message);
    } else if (message.startsWith("c=") || message.startsWith("connected=")) {
        parseConnected(message);
    } else {
        // Whatever matched no text answer is tried as a frame; parseFrame() drops it if it has no
        // slot character.
        parseFrame(message);
    }
}

void VideDeve::parseSerialNumber(const QByteArray& message)
{
    m_serialNumber = QString::fromUtf8(message.mid(3));
    if (message == "sn=000000" || message == "sn=00000000" || message.startsWith("sn=yy")) {
        // A dongle fresh from the factory: it gets a serial of its own.
        const QString serial = QDate::currentDate().toString(QStringLiteral("yyMM"))
            + QString::number(QRandomGenerator::global()->bounded(10, 99));
        // The upper bound of bounded() is excluded, so a number from 10 to 98 follows the two
        // digits each of year and month: six digits in all.
        send(QStringLiteral("writesn=") + serial);
        // Asks again, because the factory value is already stored and is announced below; the
        // second answer replaces it.
        send(QStringLiteral("sn"));
    }
    emit gotSerialNumber(m_serialNumber);
    send(QStringLiteral("version"));
    send(QStringLiteral("temp"));
}

// Shares out the levels by position. "battery=90,85,[x" is cut at the bracket and split into 90,
// 85 and an empty part: entry 0 gets 90, entry 1 gets 85, and the empty part is skipped.
void VideDeve::parseBattery(const QByteArray& message)
{
    QByteArray text = message;
    if (const qsizetype bracket = text.indexOf('['); bracket >= 0)
        text.truncate(bracket);
    if (text.startsWith("battery="))
        text.remove(0, 8);
    const QList<QByteArray> values = text.split(',');
    int index = 0;
    for (const QByteArray& value : values) {
        if (value.isEmpty())
            continue;
        // A level that is not a number counts as 0.
        const int level = value.trimmed().toInt();
        // A dongle may report more levels than there are entries; the surplus is just noted in the
        // debug output. The signal carries the full entry, variant included.
        if (index < entries.size()) {
            emit deviceBatteryUpdated(entries.at(index), level);
        } else {
            qDebug() << "Index" << index << "out of range of devices" << entries;
            qDebug() << "msg" << message;
        }
        ++index;
    }
}

// Announces a device seen in a scan, with the variants it can be connected as. Names of unknown
// kind or without channels are dropped silently or with a debug note.
void VideDeve::parseFound(const QByteArray& message)
{
    const QString name = valueOf(message);
    const DeviceCapability capability = capabilityOf(name);
    if (capability.channelNames.isEmpty())
        return;
    QStringList variants;
    if (name.startsWith(QLatin1String("EMG-TROV"), Qt::CaseInsensitive)) {
        // With equal lengths the text comparison below orders the numbers too: 1087 sorts after
        // 1086 and gets the gyro variants, 1086 itself does not.
        if (name.size() != BoundaryName.size())
            return;
        variants = name > BoundaryName ? OrvaneCatalog::EmgTrovGyroVariants
                                       : OrvaneCatalog::EmgTrovVariants;
    } else if (name.startsWith(QLatin1String("OV2-EEG16"), Qt::CaseInsensitive)) {
        variants = {QStringLiteral("EEG"), QStringLiteral("ECG")};
    } else if (name.startsWith(QLatin1String("OV2-EEG21"), Qt::CaseInsensitive)) {
        variants = {QStringLiteral("Daltri"), QStringLiteral("Mini")};
    } else if (name.startsWith(QLatin1String("Zumelo"))
               || name.startsWith(QLatin1String("Lumerid"))) {
        // These names must hold both brackets; one that lacks either is ignored.
        if (!name.contains(QLatin1Char('(')) || !name.contains(QLatin1Char(')')))
            return;
    } else {
        qDebug() << "SKIP" << name;
        return;
    }
    emit deviceFound(name, capability.channelNames, capability.samplingRate, variants);
}

// Ties a reported device to its slot and sets the kind by which decodeFrame() reads the slot's
// frames. Reports of devices that are not in the list are ignored.
void VideDeve::parseConnected(const QByteArray& message)
{
    const QString name = valueOf(message);
    const DeviceCapability capability = capabilityOf(name);
    if (capability.channelNames.isEmpty())
        return;
    // An exact match wins. Otherwise the first entry that begins with the name is taken:
    // "EMG-TROV-1090" finds "EMG-TROV-1090[ECG]", and that full entry is what gets reported.
    int slot = int(entries.indexOf(name));
    QString reported = name;
    for (int i = 0; slot < 0 && i < entries.size(); ++i) {
        if (entries[i].startsWith(name)) {
            slot = i;
            reported = entries[i];
        }
    }
    if (slot < 0)
        return;
    capabilities[slot] = capability;
    QStringList channels = capability.channelNames;
    int rate = capability.samplingRate;
    if (capability.deviceTypeName == QLatin1String("Zumelo")) {
        const bool sixByThree = name.contains(QLatin1String("Zumelo-6G"), Qt::CaseInsensitive);
        // A fresh decoder for each report, made for this device's channel count and frame layout,
        // so nothing from an earlier connection carries over.
        decoders[slot] = std::make_unique<ZumeloDataGrabber>(
            int(channels.size()), sixByThree ? ZumeloFrame6x3 : ZumeloFrameDefault);
        decoders[slot]->setName(name);
    } else if (name.startsWith(QLatin1String("EMG-"))) {
        // The test also matches "[eEMGXYZ", so both envelope variants run at 100 and the others at
        // 1000.
        rate = reported.contains(QLatin1String("[eEMG")) ? 100 : 1000;
        if (reported.contains(QLatin1String("[ECG")))
            channels = {QStringLiteral("ECG")};
    } else if (name.startsWith(QLatin1String("OV2-EEG16"))) {
        if (reported.contains(QLatin1String("[ECG"))) {
            rate = 1000;
            channels = {QStringLiteral("ECG")};
        }
    }
    emit deviceConnected(reported, channels, rate);
}

// Takes a frame apart: an optional "P", the slot character, then the escaped body. After a "P" the
// first unescaped body byte is a packet counter, which is checked and removed before decoding.
void VideDeve::parseFrame(const QByteArray& message)
{
    const bool counted = message.startsWith('P');
    const qsizetype slotAt = counted ? 1 : 0;
    if (slotAt >= message.size())
        return;
    // The searched length of 12 leaves out the terminating zero of the string, so a zero byte does
    // not pass as a slot.
    const void* kind = std::memchr(SlotCharacters, message.at(slotAt), 2 * SlotKinds);
    if (!kind)
        return;
    // "z" is at index 8: 8 % 6 gives slot 2, and 8 being at least 6 marks it as motion.
    const int index = int(static_cast<const char*>(kind) - SlotCharacters);
    const int slot = index % SlotKinds;
    if (slot >= entries.size())
        return;
    // Sample and loss signals name the device without its variant.
    const QString name = AbstractReceiver::BaseName(entries.at(slot));
    if (!unescape(message, slotAt + 1, payload)) {
        qDebug() << "Frame ends in a lone escape byte" << name << message.size();
        return;
    }
    if (counted) {
        if (payload.isEmpty())
            return;
        // -1 marks a slot that has had no counted frame yet; its first counter is accepted without
        // comparison.
        while (lastCounters.size() <= slot)
            lastCounters.append(-1);
        const int counter = quint8(payload.at(0));
        const int old = lastCounters.at(slot);
        // The counter is one byte, so 0 after 255 is in order. 44 after 41 is a gap and gives one
        // signal, not one per missing packet.
        if (old != -1 && counter != old + 1 && !(old == 255 && counter == 0)) {
            qDebug() << "BAD GNP" << counter << message.size();
            GlobalConsole::writeLine(QStringLiteral("Lost VideDeve packet [%1]: was %2, new %3")
                                         .arg(name)
                                         .arg(old)
                                         .arg(counter));
            emit onBadLinkPacket(name);
        }
        // Stored after a gap too, so that the next frame is compared with this one and a single
        // loss is not reported twice.
        lastCounters[slot] = counter;
        payload.remove(0, 1);
    }
    decodeFrame(slot, index >= SlotKinds, payload);
}

// Chooses the decoder by the kind of the slot first, then by the motion mark and the variant in
// the entry. Motion is emitted on the way, sample values at the end.
void VideDeve::decodeFrame(int slot, bool accelerometer, const QByteArray& data)
{
    const QString entry = entries.at(slot);
    const QString name = AbstractReceiver::BaseName(entry);
    const QString type = capabilities.at(slot).deviceTypeName;
    QList<QList<float>> block;
    if (type == QLatin1String("Zumelo")) {
        int lost = 0;
        block = decoders[slot]->addData(data, &lost);
        // The signal carries the decoder's own lostPackets() value, not the number found in this
        // frame.
        if (lost > 0)
            emit onLostPacket(name, decoders[slot]->lostPackets());
    } else if (type == QLatin1String("Orvane16")) {
        block = entry.contains(QLatin1String("ECG"))
            ? OrvaneDecoders::ParseData16to1(data)
            : OrvaneDecoders::ParseData(data, 16, Belt16Reference, -1, {}, {});
    } else if (accelerometer) {
        if (!entry.startsWith(QLatin1String("EMG-TROV")))
            return;
        const bool newer = entry > BoundaryName;
        // One frame holds both envelope and motion here: motion is emitted at once, the envelope
        // goes on as the block.
        if (entry.contains(QLatin1String("eEMGXYZ"))) {
            auto [envelope, motion] =
                OrvaneDecoders::ParseEEMG_XYZData_Separate(data, nullptr, newer, 1.0, 1.0);
            if (hasSamples(motion))
                emit newAccelerometerData(name, motion);
            block = std::move(envelope);
        } else if (!entry.contains(QLatin1String("eEMG"))) {
            // Motion alone: the block stays empty, so no values follow.
            const QList<QList<float>> motion =
                OrvaneDecoders::ParseXYZData(data, nullptr, newer, 1, 1.0, 1.0);
            if (hasSamples(motion))
                emit newAccelerometerData(name, motion);
        } else {
            // Plain eEMG entries get their envelope in frames with a motion character, so these
            // are values despite the mark.
            block = OrvaneDecoders::ParseEEMGData(data);
        }
    } else {
        block = OrvaneDecoders::ParseEMGData(data);
    }
    if (hasSamples(block))
        emit newValues(name, block);
}

// Writes one chunk or command with its time and direction: bytes sent 125 ms after the first line
// begin with "125 >> ". When opening the file fails, the next incoming chunk tries again.
void VideDeve::log(const QByteArray& bytes, bool incoming)
{
    if (!logSwitch)
        return;
    if (!logFile) {
        // Only what arrives opens a file; the first line is usually the serial number's reply.
        if (!incoming)
            return;
        openLog();
        if (!logFile)
            return;
    }
    const qint64 time = now();
    // 0 means that nothing has been written yet, so the first line gets time 0 and the later ones
    // count from it.
    if (logStart == 0)
        logStart = time;
    QByteArray line = QByteArray::number(time - logStart);
    line += incoming ? " << " : " >> ";
    line += bytes;
    line += "\r\n";
    if (logFile->write(line) != line.size())
        qDebug() << "Cannot write the dongle log" << logFile->fileName() << logFile->errorString();
    // Flushed line by line, so that the file is up to date even if the program ends abruptly.
    logFile->flush();
}

// Makes a new file named after the serial number and the time. On failure logFile stays null,
// which log() checks.
void VideDeve::openLog()
{
    const QString folder =
        FileUtilities::FolderSlash(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        + QStringLiteral("VideDeveLogs/");
    FileUtilities::createIfNotExists(folder);
    // The serial comes from the dongle: it may only ever be one plain part of a name.
    const QString serial =
        m_serialNumber.isEmpty() ? QString() : DeviceFiles::SafeFileName(m_serialNumber).left(64);
    QString path;
    // Looks for a free name, since opening with WriteOnly empties a file that already exists.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = folder + QStringLiteral("G-") + serial + QLatin1Char('-')
            + TextHelper::DateTimeFileString(QDateTime(), true) + QStringLiteral(".txt");
        if (!QFile::exists(path))
            break;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        qDebug() << "Cannot open the dongle log" << path << file->errorString();
        return;
    }
    qDebug() << "Start log file" << folder << QFileInfo(path).fileName();
    // Handed over after a successful open, so a set logFile means a file that can be written.
    logFile = std::move(file);
    logStart = 0;
}

// Destroying the QFile closes it. The log switch keeps its state, so bytes arriving later can
// start a new file.
void VideDeve::closeLog()
{
    logFile.reset();
    logStart = 0;
}
