/*
 * Plays the samples of an EDF file back as device blocks. setPath copies the file into memory, and
 * start sets the timer going; at each tick onDataTimer asks the pacer how many samples are due,
 * cuts them out of every channel at one shared position and emits them. stop keeps samples and
 * position, so a later start goes on from there, while close drops both and setPath is needed
 * again.
 */
#include "devices/virtual/EDFVirtualDevice.h"

#include "core/console/GlobalConsole.h"
#include "core/threads/NTimer.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EdfUnit.h"

#include <QDebug>

#include <climits>
#include <cmath>
#include <utility>

EDFVirtualDevice::EDFVirtualDevice(QObject* parent)
    : AbstractDevice(parent)
{
    m_name = deviceName;
    timer = new NTimer(this);
    timer->setInterval(TickMs);
    connect(timer, &QTimer::timeout, this, &EDFVirtualDevice::onDataTimer);
    setConnectedState(CONNECTED);
}

EDFVirtualDevice::~EDFVirtualDevice() = default;

QString EDFVirtualDevice::deviceType()
{
    return deviceName;
}

void EDFVirtualDevice::setPublicName(QString name)
{
    m_name = std::move(name);
}

void EDFVirtualDevice::setClock(std::function<qint64()> value)
{
    pacer.setClock(std::move(value));
}

// The old samples go first, so a failed load leaves the device empty. A running timer is not
// stopped: its ticks go on with the new file from the first sample.
bool EDFVirtualDevice::setPath(QString path)
{
    filePath = std::move(path);
    channelData.clear();
    length = 0;
    readPosition = 0;
    const QStringList oldNames = m_channelNames;
    const float oldRate = m_samplingRate;
    m_channelNames.clear();
    m_channelCount = 0;

    // Through the cache: a viewer may hold the file open, and the layer opens a path once.
    const EDFReaderLease reader =
        EDFReaderDepo::Instance()->lease(filePath, QLatin1String(ReaderKey));
    const bool opened = reader->open();
    if (opened) {
        const int count = reader->channelAmount();
        // Capped because length is an int: a larger count would not fit, and samples past the cap
        // are not replayed.
        length = int(std::min<qint64>(reader->lengthSamples(), INT_MAX));
        m_samplingRate = reader->samplingRate();
        // At 250 Hz this is 0.25, so a tick of 40 ms is due 10 samples.
        samplesPerMs = m_samplingRate / 1000.0f;
        const QStringList names = reader->getChannelNames();
        QStringList asTheyStand;
        for (int c = 0; c < count; ++c) {
            QList<float> samples = reader->getChannelDataFloat(unsigned(c), 0, length);
            const QString dimension = reader->channelDimension(c);
            // The processing chain and the recording work in microvolts.
            const double scale = EdfUnit::microvoltsPer(dimension);
            // A scale of 1000 turns 0.5 into 500; a scale of 1 needs no pass over the samples.
            // Zero or less marks a unit that is no voltage.
            if (scale > 0 && scale != 1) {
                for (float& value : samples)
                    value = float(value * scale);
            } else if (scale <= 0) {
                asTheyStand.append(QStringLiteral("%1 \"%2\"").arg(names.value(c), dimension));
            }
            channelData.append(std::move(samples));
            m_channelNames.append(names.value(c));
        }
        if (!asTheyStand.isEmpty())
            GlobalConsole::writeItem(
                tr("%1: the channels %2 are in no unit of voltage; their values are replayed "
                   "as microvolts as they stand.")
                    .arg(filePath, asTheyStand.join(QStringLiteral(", "))));
        m_channelCount = count;
    } else {
        qDebug() << "Error opening file" << filePath << reader->edfHeader().filetype;
    }
    // Sent last, when names, rate and samples all belong to the new file. Loading a file of the
    // same names and rate stays silent.
    if (m_channelNames != oldNames || m_samplingRate != oldRate)
        emit channelsChanged();
    return opened;
}

void EDFVirtualDevice::open()
{
    if (!channelData.isEmpty())
        start(0);
}

// The rate asked for is ignored, as the file sets it.
bool EDFVirtualDevice::start(int)
{
    // A restart must not deliver the whole pause as one block.
    pacer.restart();
    timer->start();
    return true;
}

bool EDFVirtualDevice::stop()
{
    timer->stop();
    return true;
}

void EDFVirtualDevice::close()
{
    timer->stop();
    channelData.clear();
    length = 0;
    readPosition = 0;
}

void EDFVirtualDevice::onDataTimer()
{
    samplesThisTick = pacer.next(samplesPerMs);
    if (samplesThisTick <= 0 || length <= 0 || channelData.isEmpty())
        return;
    // The block is cut at the file's end, not joined with its start: at position 995 of 1000 with
    // 10 due, 5 samples go out and the next tick begins at 0. The position stays below length
    // between ticks, so at least one sample is left here.
    const qint64 available = std::min<qint64>(samplesThisTick, length - readPosition);
    QList<QList<float>> block;
    block.reserve(channelData.size());
    for (const QList<float>& channel : std::as_const(channelData))
        block.append(channel.mid(readPosition, available));
    readPosition += samplesThisTick;
    if (readPosition >= length)
        readPosition = 0;
    // Emitted after the position has moved, so a slot that loads another file does not have its
    // position overwritten.
    emitSample(block);
}
