#include "devices/AbstractDevice.h"

#include "core/text/TextHelper.h"
#include "devices/DataCounter.h"

#include <QDateTime>

#include <algorithm>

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

void noteEmission(QList<std::pair<qint64, qint64>>& history, qint64 count)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    history.append({now, count});
    // Dropped in runs, so that each block costs little.
    if (history.first().first < now - 2 * AbstractDevice::EmissionsKeptMs) {
        const auto kept = std::lower_bound(
            history.cbegin(), history.cend(), now - AbstractDevice::EmissionsKeptMs,
            [](const std::pair<qint64, qint64>& e, qint64 ms) { return e.first < ms; });
        history.remove(0, kept - history.cbegin());
    }
}

qint64 emittedBy(const QList<std::pair<qint64, qint64>>& history, qint64 ms, qint64 all)
{
    if (history.isEmpty())
        return all;
    const auto after = std::upper_bound(
        history.cbegin(), history.cend(), ms,
        [](qint64 at, const std::pair<qint64, qint64>& e) { return at < e.first; });
    // Before the oldest moment kept: the oldest count kept.
    return after == history.cbegin() ? history.first().second : (after - 1)->second;
}

qint64 emittedAt(const QList<std::pair<qint64, qint64>>& history, qint64 count)
{
    const auto reached = std::lower_bound(
        history.cbegin(), history.cend(), count,
        [](const std::pair<qint64, qint64>& e, qint64 wanted) { return e.second < wanted; });
    // Counted before the oldest moment kept: when is no longer known.
    if (reached == history.cend() || (reached == history.cbegin() && count < reached->second))
        return -1;
    return reached->first;
}

} // namespace

qint64 AbstractDevice::samplesEmittedAt(qint64 count) const
{
    return emittedAt(emissions, count);
}

qint64 AbstractDevice::samplesEmittedBy(qint64 ms) const
{
    return emittedBy(emissions, ms, emitted);
}

qint64 AbstractDevice::motionSamplesEmittedBy(qint64 ms) const
{
    return emittedBy(motionEmissions, ms, motionEmitted);
}

void AbstractDevice::emitSample(QList<QList<float>> block)
{
    if (block.isEmpty())
        return;
    counter->addFrame(int(block.first().size()));
    emitted += block.first().size();
    noteEmission(emissions, emitted);
    emit dataReady(block);
    if (m_connectionState != CONNECTED)
        setConnectedState(CONNECTED);
}

void AbstractDevice::emitAccelerometerSample(QList<QList<float>> block)
{
    if (block.isEmpty())
        return;
    motionEmitted += block.first().size();
    noteEmission(motionEmissions, motionEmitted);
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
