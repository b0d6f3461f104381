#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "devices/AbstractDevice.h"

// A device whose channels, rate and sensors a test sets, and which delivers whatever
// blocks the test pushes. Header-only and without its own signals, so only tests that
// link the devices library pull it in. Records the commands the device was sent.
class FakeDevice : public AbstractDevice
{
public:
    explicit FakeDevice(QString name, QStringList channels, float rate,
                        QObject* parent = nullptr)
        : AbstractDevice(parent)
    {
        m_name = std::move(name);
        m_samplingRate = rate;
        setChannels(std::move(channels));
    }

    void setChannels(QStringList channels)
    {
        m_channelNames = std::move(channels);
        m_channelCount = int(m_channelNames.size());
    }
    // Announces the new layout as a device does.
    void changeChannels(QStringList channels)
    {
        setChannels(std::move(channels));
        emit channelsChanged();
    }
    void setChannelCountOnly(int count) { m_channelCount = count; }
    void setSensors(bool accelerometer, bool gyros)
    {
        accelerometerPresent = accelerometer;
        gyrosPresent = gyros;
    }
    void push(const QList<QList<float>>& block) { emitSample(block); }
    void changeState(ConnectionState state) { setConnectedState(state); }
    void setBattery(bool present, int level)
    {
        batteryPresent = present;
        setBatteryLevel(level);
    }
    void setVersions(QString model, int firmware)
    {
        modelText = std::move(model);
        firmwareNumber = firmware;
        emit deviceInfoChanged();
    }
    void pushMotion(const QList<QList<float>>& block) { emitAccelerometerSample(block); }
    // Samples and motion of one packet: both blocks go at one moment, as a device that sends
    // them together stamps them, however long the scheduler holds this thread between them.
    void pushWithMotion(const QList<QList<float>>& block, const QList<QList<float>>& motion)
    {
        emitSample(block);
        emitAccelerometerSample(motion);
        const qint64 sentUs = lastSentUs();
        for (auto it = motionEmissions.rbegin(); it != motionEmissions.rend() && it->first > sentUs;
             ++it)
            it->first = sentUs;
    }
    // When the last block of samples went (ArrivalClock::nowUs); -1 before the first. A
    // request taken as come then lies after every block sent so far and before any later.
    qint64 lastSentUs() const { return emissions.isEmpty() ? -1 : emissions.last().first; }

    void open() override {}
    void close() override {}
    bool start(int) override { return true; }
    bool stop() override { return true; }
    bool hasBattery() override { return batteryPresent; }
    bool hasImpedance() override { return false; }
    bool hasAccelerometer() override { return accelerometerPresent; }
    bool hasGyros() override { return gyrosPresent; }
    QString deviceType() override { return QStringLiteral("Fake"); }
    QString deviceVersion() override { return modelText; }
    void customCommand(QString command) override { commands.append(command); }
    void informRecordStarted(const QString& path) override { recordEvents << "started:" + path; }
    void informRecordFinished() override { recordEvents << QStringLiteral("finished"); }

    QStringList commands;
    QStringList recordEvents;

private:
    bool accelerometerPresent = false;
    bool gyrosPresent = false;
    bool batteryPresent = false;
    QString modelText;
};
