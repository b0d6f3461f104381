#include "devices/AbstractDevice.h"

#include "core/platform/ArrivalClock.h"
#include "core/text/TextHelper.h"
#include "devices/DataCounter.h"


#include <algorithm>
#include <cmath>

AbstractDevice::AbstractDevice(QObject* parent)
    : QObject(parent), counter(new DataCounter()), connections(QString())
{
    counter->setParent(this);
}

AbstractDevice::~AbstractDevice()
{
    connections.clear();
}

bool AbstractDevice::hasAccelerometer()
{
    return false;
}

bool AbstractDevice::hasGyros()
{
    return false;
}

void AbstractDevice::measureImpedance(bool on)
{
}

AbstractDevice::ConnectionState AbstractDevice::connectionState()
{
    return m_connectionState;
}

QList<QString> AbstractDevice::variants()
{
    return {};
}

QList<QString> AbstractDevice::channelNames()
{
    return m_channelNames;
}

int AbstractDevice::channelCount()
{
    return m_channelCount;
}

float AbstractDevice::samplingRate()
{
    return m_samplingRate;
}

QString AbstractDevice::name()
{
    return m_name;
}

QString AbstractDevice::privateName()
{
    return m_privateName.isEmpty() ? m_name : m_privateName;
}

QString AbstractDevice::firmwareVersion()
{
    const int major = firmwareNumber < 1000 ? 0 : firmwareNumber / 1000;
    const int minor = firmwareNumber < 1000 ? firmwareNumber : firmwareNumber % 1000;
    return QString::number(major) + QLatin1Char('.') + QString::number(minor);
}

int AbstractDevice::batteryLevel()
{
    return m_batteryLevel;
}

void AbstractDevice::setBatteryLevel(int level)
{
    const int value = level > 100 ? 100 : level;
    if (value == m_batteryLevel)
        return;
    m_batteryLevel = value;
    emit batteryLevelUpdated(value);
}

QString AbstractDevice::receiverId() const
{
    return m_receiverId;
}

void AbstractDevice::setReceiverId(QString id)
{
    m_receiverId = id;
}

void AbstractDevice::customCommand(QString command)
{
}

void AbstractDevice::informRecordStarted(const QString& path)
{
}

void AbstractDevice::informRecordFinished()
{
}

float AbstractDevice::dataRate()
{
    return counter ? float(counter->dataRate()) : 0.0f;
}

QString AbstractDevice::serialNumber()
{
    if (m_serialNumber.isEmpty() && !m_name.isEmpty()) {
        if (m_name.contains(QLatin1Char('(')))
            m_serialNumber = TextHelper::textBetween(m_name, QStringLiteral("("),
                                                     QStringLiteral(")"));
        else if (m_name.contains(QLatin1Char('-')))
            m_serialNumber = m_name.mid(m_name.lastIndexOf(QLatin1Char('-')) + 1);
        if (m_serialNumber.isEmpty())
            m_serialNumber = m_name;
    }
    return m_serialNumber;
}

QString AbstractDevice::variant()
{
    return m_variant;
}

namespace {

constexpr qint64 EmissionsKeptUs = AbstractDevice::EmissionsKeptMs * 1000;

void noteEmission(QList<std::pair<qint64, qint64>>& history, qint64 count, qint64 size)
{
    // On the clock a request's arrival is stamped by, so that a mark that came just before
    // a block lies before it, however soon after the block came.
    const qint64 now = ArrivalClock::nowUs();
    // Nothing was sent before the first block: a moment before it maps to none, not to
    // samples counted back from it, which a mark placed before the first block would get.
    if (history.isEmpty())
        history.append({now, count - size});
    history.append({now, count});
    // Dropped in runs, so that each block costs little. The block before the kept time
    // stays: a moment in it grows from there, not back from a block after it, however long
    // none came (a machine asleep meanwhile).
    if (history.first().first < now - 2 * EmissionsKeptUs) {
        const auto kept = std::lower_bound(
            history.cbegin(), history.cend(), now - EmissionsKeptUs,
            [](const std::pair<qint64, qint64>& e, qint64 ms) { return e.first < ms; });
        history.remove(0, std::max<qsizetype>(0, kept - history.cbegin() - 1));
    }
}

AbstractDevice::SamplesAt countBy(const QList<std::pair<qint64, qint64>>& history, qint64 us,
                                  qint64 all, double rate)
{
    if (history.isEmpty())
        return {all, false};
    const auto after = std::upper_bound(
        history.cbegin(), history.cend(), us,
        [](qint64 at, const std::pair<qint64, qint64>& e) { return at < e.first; });
    const double perUs = std::max(rate, 0.0) / 1e6;
    // Before the oldest block kept (a minute back): back from it at the rate.
    if (after == history.cbegin())
        return {std::max<qint64>(0, history.first().second
                                        - qint64(std::ceil(double(history.first().first - us)
                                                           * perUs))),
                true};
    // Blocks that came one after another sooner than half their samples last were handed
    // over at once (a backlog read after a held thread): only the last of such a run tells
    // how many samples were sent by its moment. The newest block ends its run once half its
    // samples' time has gone by without another.
    const auto endsRun = [&](QList<std::pair<qint64, qint64>>::const_iterator it) {
        const auto next = it + 1;
        if (next != history.cend())
            return 2.0 * double(next->first - it->first) * perUs
                   >= double(next->second - it->second);
        const qint64 size = it == history.cbegin() ? 0 : it->second - (it - 1)->second;
        return 2.0 * double(ArrivalClock::nowUs() - it->first) * perUs >= double(size);
    };
    // Grown at the rate from the last block before the moment.
    const auto sentBefore = after - 1;
    const qint64 grown =
        sentBefore->second + qint64(std::floor(double(us - sentBefore->first) * perUs));
    // Settled by a block after the moment that holds as many, or else by the end of the run
    // of the first block after it, whose count it never passes.
    for (auto next = after; next != history.cend(); ++next) {
        if (next->second >= grown)
            return {grown, true};
        if (endsRun(next))
            return {next->second, true};
    }
    return {grown, false};
}

} // namespace

AbstractDevice::SamplesAt AbstractDevice::samplesAt(qint64 us) const
{
    return countBy(emissions, us, emitted, double(m_samplingRate));
}

AbstractDevice::SamplesAt AbstractDevice::motionSamplesAt(qint64 us, double motionRate) const
{
    return countBy(motionEmissions, us, motionEmitted, motionRate);
}

void AbstractDevice::emitSample(QList<QList<float>> block)
{
    if (block.isEmpty())
        return;
    counter->addFrame(int(block.first().size()));
    emitted += block.first().size();
    noteEmission(emissions, emitted, block.first().size());
    emit dataReady(block);
    if (m_connectionState != CONNECTED)
        setConnectedState(CONNECTED);
}

void AbstractDevice::emitAccelerometerSample(QList<QList<float>> block)
{
    if (block.isEmpty())
        return;
    motionEmitted += block.first().size();
    noteEmission(motionEmissions, motionEmitted, block.first().size());
    emit accelerometerDataReady(block);
}

void AbstractDevice::setConnected(bool connected)
{
    setConnectedState(connected ? CONNECTED : NOT_CONNECTED);
}

void AbstractDevice::setConnectedState(ConnectionState state)
{
    if (state == m_connectionState)
        return;
    m_connectionState = state;
    emit connectionStateChanged();
    if (state == CONNECTED)
        emit connected();
    else if (state == NOT_CONNECTED)
        emit disconnected();
}
