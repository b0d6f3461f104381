/*
 * Plays the far end of a serial line over a pseudo-terminal: the program opens the slave, while
 * this object holds the master. Bytes from the program wake a notifier, are cut into commands at
 * the closing braces, recorded and announced, and then answered from the values the test has set.
 * Answers and data frames leave through one write loop. The notifier needs a running event loop in
 * this object's thread, so nothing is recorded or answered until that loop runs.
 */
#include "support/FakeDongle.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The part of a connect entry before its bracket: "A[1]" gives "A", and an entry without a bracket
// is returned whole.
QString nameOf(const QString& entry)
{
    const qsizetype bracket = entry.indexOf(QLatin1Char('['));
    return bracket < 0 ? entry : entry.left(bracket);
}

} // namespace

FakeDongle::FakeDongle(QString serialNumber, QObject* parent)
    : QObject(parent), serial_(std::move(serialNumber))
{
    // Non-blocking, so that readMaster can read until nothing is left instead of hanging on the
    // last read.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        hangUp();
        return;
    }
    slavePath = QString::fromLocal8Bit(ptsname(master));
    // Held open so the terminal stays up while the program opens and closes its end;
    // raw, so no byte is changed on the way.
    slave = ::open(slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios settings{};
        tcgetattr(slave, &settings);
        // Raw mode also turns echo off; otherwise replies written to the master would come back as
        // commands.
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
    }
    notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &FakeDongle::readMaster);
}

FakeDongle::~FakeDongle()
{
    hangUp();
}

QString FakeDongle::portName() const
{
    return slavePath.startsWith(QLatin1String("/dev/")) ? slavePath.mid(5) : slavePath;
}

// Bytes of a command still arriving stay in pending, so it is recorded whole afterwards.
void FakeDongle::clearCommands()
{
    received.clear();
    raw.clear();
}

void FakeDongle::hangUp()
{
    // The notifier goes before its descriptor is closed, as it must not watch a closed one. The
    // resets make a second call, such as the destructor's, do nothing.
    delete notifier;
    notifier = nullptr;
    if (slave >= 0)
        ::close(slave);
    if (master >= 0)
        ::close(master);
    slave = master = -1;
}

void FakeDongle::reply(const QByteArray& text)
{
    sendRaw('{' + text + '}');
}

void FakeDongle::sendRaw(const QByteArray& bytes)
{
    qsizetype written = 0;
    while (master >= 0 && written < bytes.size()) {
        const ssize_t n = ::write(master, bytes.constData() + written, bytes.size() - written);
        // A write may take only part of the bytes; a full terminal buffer (EAGAIN) or an
        // interruption leaves written as it is, and the rest is tried again.
        if (n > 0)
            written += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

QByteArray FakeDongle::escape(const QByteArray& body)
{
    QByteArray out;
    for (char c : body) {
        if (c == '{' || c == '}' || c == '\\') {
            out.append('\\');
            // Flipping this bit turns { into [, } into ] and the backslash into |, so no brace
            // inside a body can end the frame early.
            out.append(char(c ^ 0x20));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray FakeDongle::frame(int slot, const QByteArray& payload, int counter, bool motion)
{
    static const char kinds[] = "123456xyzwvu";
    QByteArray message;
    if (counter >= 0)
        message.append('P');
    // Slot 2 gives '3', or 'z' for motion.
    message.append(kinds[slot + (motion ? 6 : 0)]);
    QByteArray body = payload;
    // Added before escaping, since a counter of 123 is itself an opening brace. Only the low eight
    // bits are kept: 256 is sent as 0.
    if (counter >= 0)
        body.prepend(char(quint8(counter)));
    message += escape(body);
    return '{' + message + '}';
}

void FakeDongle::sendFrame(int slot, const QByteArray& payload, int counter, bool motion)
{
    sendRaw(frame(slot, payload, counter, motion));
}

void FakeDongle::readMaster()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        raw.append(buffer, n);
        pending.append(buffer, n);
    }
    // Framed commands; a long command arrives unframed and is taken as it stands.
    for (;;) {
        const qsizetype close = pending.indexOf('}');
        if (close < 0)
            break;
        // The nearest opening brace counts: "x{sn}ver" yields "sn", drops the "x" and keeps "ver"
        // for the next read. With no opening brace, open is -1 and the text is taken from the
        // start.
        const qsizetype open = pending.lastIndexOf('{', close);
        const QByteArray command = pending.mid(open + 1, close - open - 1);
        pending.remove(0, close + 1);
        received.append(QString::fromUtf8(command));
        emit commandReceived(received.last());
        answer(received.last());
    }
}

void FakeDongle::answer(const QString& command)
{
    // Checked only here, so a silent dongle still records and announces commands.
    if (!answering)
        return;
    if (command == QLatin1String("videdeve")) {
        reply(ProbeAnswer);
    } else if (command == QLatin1String("sn")) {
        reply("sn=" + serial_.toUtf8());
    } else if (command.startsWith(QLatin1String("writesn="))) {
        serial_ = command.mid(8);
    } else if (command == QLatin1String("version")) {
        reply("version=" + version.toUtf8());
    } else if (command == QLatin1String("temp")) {
        reply("t=" + temperature.toUtf8());
    } else if (command == QLatin1String("battery")) {
        reply("battery=" + batteries.toUtf8());
    } else if (command == QLatin1String("startscan")) {
        reply("scanstarted");
        for (const QString& name : std::as_const(inRange))
            reply("f=" + name.toUtf8());
        reply("scanstopped");
    } else if (command.startsWith(QLatin1String("connect:"))) {
        // Replaces the former list and keeps entries as sent, brackets included. With only A in
        // range, "connect:A[1];B" stores both entries but answers just "c=A".
        connected = command.mid(8).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& entry : std::as_const(connected)) {
            if (inRange.contains(nameOf(entry)))
                reply("c=" + nameOf(entry).toUtf8());
        }
    } else if (command == QLatin1String("stop")) {
        connected.clear();
    }
}
