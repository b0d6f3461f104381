#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>

// Frames per second averaged over the last frame intervals.
class FrameRateCounter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double frameRate READ getFrameRate WRITE setFrameRate NOTIFY frameRateChanged)
public:
    explicit FrameRateCounter(QObject* parent = nullptr);

    Q_INVOKABLE void restart();
    Q_INVOKABLE void nextFrame();
    Q_INVOKABLE double getFrameRate() const { return frameRate; }
    Q_INVOKABLE void setFrameRate(double value);
    // Number of intervals averaged; at least 1.
    void setAccumulator(int intervals);
    int getFrameCount() const { return frameCount; }

signals:
    void frameRateChanged(double value);

protected:
    // Milliseconds since the epoch; tests replace the clock.
    virtual qint64 now() const;

private:
    double frameRate = 0;
    int frameCount = 0;
    QDateTime startTime;
    QList<qint64> frameTimes;
    int accumulator = 10;
};
