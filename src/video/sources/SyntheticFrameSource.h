#pragma once

#include "video/sources/FrameSource.h"

#include <functional>

class QTimer;

// Frames that a program makes: pushed one by one, or drawn by a generator at a
// fixed rate while the source is active.
class SyntheticFrameSource : public FrameSource
{
    Q_OBJECT
public:
    using Generator = std::function<QImage(int index)>;

    explicit SyntheticFrameSource(QObject* parent = nullptr);

    // Without a generator, frames come only from push(); the rate is still the one the
    // source says it gives.
    void setGenerator(Generator generator, double frameRate);
    // Index of the next generated frame.
    int nextIndex() const { return index; }
    bool isActive() const override { return active; }
    double nominalFrameRate() const override { return rate; }

public slots:
    void start() override;
    void stop() override;
    // Emits the frame at once while active, stamped now unless a time is given.
    void push(const QImage& image, qint64 timestampMs = -1);

private:
    void generate();

    Generator generator;
    QTimer* timer = nullptr;
    int index = 0;
    double rate = 0;
    bool active = false;
};
