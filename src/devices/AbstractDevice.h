#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <utility>

#include "core/connections/ConnectionHelper.h"

class DataCounter;

// Base of every source of live samples. Subclasses fill the protected members
// (name, channels, rate, firmware, battery) and hand their sample blocks to
// emitSample/emitAccelerometerSample, the only ways samples leave a device.
class AbstractDevice : public QObject
{
    Q_OBJECT
public:
    enum ConnectionState { CONNECTED = 0, NOT_CONNECTED = 1, AWAITING_CONNECTION = 2 };
    Q_ENUM(ConnectionState)

    explicit AbstractDevice(QObject* parent = nullptr);
    ~AbstractDevice() override;

    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool start(int samplingRate) = 0;
    virtual bool stop() = 0;
    virtual bool hasBattery() = 0;
    virtual bool hasImpedance() = 0;
    virtual bool hasAccelerometer();
    virtual bool hasGyros();
    virtual void measureImpedance(bool on);
    virtual QString deviceType() = 0;
    virtual QString deviceVersion() = 0;
    virtual ConnectionState connectionState();
    virtual QList<QString> variants();
    virtual QList<QString> channelNames();
    virtual int channelCount();
    virtual float samplingRate();
    virtual QString name();
    // The name the hardware reports, or the name when the device keeps none.
    virtual QString privateName();
    // "major.minor" of the firmware number (major x 1000 + minor).
    virtual QString firmwareVersion();
    virtual int batteryLevel();
    // Levels above 100 count as 100; emits batteryLevelUpdated on a change.
    virtual void setBatteryLevel(int level);
    virtual QString receiverId() const;
    virtual void setReceiverId(QString id);
    virtual void customCommand(QString command);
    virtual void informRecordStarted(const QString& path);
    virtual void informRecordFinished();

    float dataRate();
    // From the name: the text in parentheses, else the part after the last "-",
    // else the whole name; computed once.
    QString serialNumber();
    QString variant();
    DataCounter* dataCounter() const { return counter; }

    void emitSample(QList<QList<float>> block);
    void emitAccelerometerSample(QList<QList<float>> block);
    // Samples per channel sent by emitSample so far: a receiver of the queued blocks
    // knows from it which of them were sent before a given moment.
    qint64 samplesEmitted() const { return emitted; }
    // The same for emitAccelerometerSample.
    qint64 motionSamplesEmitted() const { return motionEmitted; }
    // Where the moment us (on ArrivalClock::nowUs, the clock requests are stamped by) falls
    // in the samples sent: one map places a record's start, its marks and its stop, however
    // late the GUI thread gets to them. From the count sent by the last block before the
    // moment it grows at the sampling rate, never past the count of the first block after
    // it: blocks of a held time come later, all at once, and hold the time since; a device
    // whose samples fell behind (blocks lost) stands at its next block. Blocks handed over
    // at once (each came sooner after the one before than half its samples last) count as
    // one, the last of them. So the map never goes back (a later moment never lies before
    // an earlier one), but for a moment between the blocks of a run handed over right after
    // the samples fell behind: it grows from the block before it, which may lie before a
    // moment of the time lost. It is settled once a block after the moment was sent; until
    // then samples is the count grown at the rate, which that block may still lower. None
    // before the first block; moments are kept for EmissionsKeptMs, before the oldest
    // block kept the count goes back from it at the rate.
    struct SamplesAt
    {
        qint64 samples = 0;
        bool settled = false;
    };
    SamplesAt samplesAt(qint64 us) const;
    // The same for the motion samples, which come at motionRate.
    SamplesAt motionSamplesAt(qint64 us, double motionRate) const;
    qint64 samplesBy(qint64 us) const { return samplesAt(us).samples; }
    qint64 motionSamplesBy(qint64 us, double motionRate) const
    {
        return motionSamplesAt(us, motionRate).samples;
    }
    static constexpr qint64 EmissionsKeptMs = 60000;

signals:
    void disconnected();
    void connected();
    void batteryLevelUpdated(int value);
    void dataReady(QList<QList<float>> channelWise);
    void accelerometerDataReady(QList<QList<float>> channelWise);
    void impedanceFetched(QList<double> impedances);
    void connectionStateChanged();
    void wrongDataRate();
    void accelerometerData(float x, float y, float z);
    void channelsChanged();
    void modelDiscovered();
    void deviceInfoChanged();

protected:
    void setConnected(bool connected);
    void setConnectedState(ConnectionState state);

    DataCounter* counter = nullptr;
    int firmwareNumber = 0;
    QString m_name;
    QString m_privateName;
    QList<QString> m_channelNames;
    QString m_receiverId;
    int m_channelCount = 0;
    qint64 emitted = 0;
    qint64 motionEmitted = 0;
    // When each block went (ArrivalClock::nowUs), and the count sent with it.
    QList<std::pair<qint64, qint64>> emissions;
    QList<std::pair<qint64, qint64>> motionEmissions;
    // Channels a belt sends per sample; may exceed the named channels.
    int wireChannelCount = 0;
    int m_batteryLevel = -1;
    float m_samplingRate = 0;
    QString m_serialNumber;
    QString m_variant;
    ConnectionState m_connectionState = NOT_CONNECTED;
    ConnectionHelper connections;
};
