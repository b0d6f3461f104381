#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Base of a per-sample processor attached to the acquisition core: every filtered block is
// handed over tick by tick, one value per channel in, one result out.
class CortexBCIProcessing : public QObject
{
    Q_OBJECT
public:
    explicit CortexBCIProcessing(QObject* parent = nullptr) : QObject(parent) {}

    // One result per tick of the channel-wise block; the quality is not consulted.
    virtual QList<float> processSamples(QList<QList<float>>& samples, QList<int> quality);
    virtual float processSample(QList<float>& sample) = 0;
    // A fresh start: the processor forgets earlier ticks.
    virtual void reset() = 0;
    // The channel names of the montage the ticks come from, in order.
    virtual void setChannelNames(QList<QString> names) = 0;
    // The sampling rate of the ticks in Hz.
    virtual void setSamplingRate(float rate) = 0;
    virtual QString getName() { return name; }

    float _processSample(QList<float>& sample);
    float lastResult() const { return m_lastResult; }

protected:
    QString name;

private:
    float m_lastResult = 0;
};
