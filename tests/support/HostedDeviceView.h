#pragma once

// A device view over the processing chain of a fake device, in a shown window, with a way
// to push a sine through the device. Header-only, so only the tests that link the live
// library pull it in.

#include "devices/processing/DeviceProcessor.h"
#include "live/deviceview/DeviceView.h"
#include "support/FakeDevice.h"

#include <QCoreApplication>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

struct HostedDeviceView
{
    HostedDeviceView(const QStringList& channels, float rate, QSize size = QSize(600, 300),
                     bool accelerometer = false, bool gyros = false)
        : device(QStringLiteral("Dev"), channels, rate)
    {
        device.setSensors(accelerometer, gyros);
        processor = std::make_unique<DeviceProcessor>(&device, dir.path());
        host.resize(size);
        view = new DeviceView(processor.get(), &host);
        view->resize(size);
        host.show();
        exposed = QTest::qWaitForWindowExposed(&host);
    }

    // Runs the queued hand-overs: device to processor, processor to the views.
    static void deliver()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

    // Seconds of a sine of hz on every channel, in blocks of 50 ms.
    void pushSine(double hz, double amplitude, double seconds)
    {
        const double rate = device.samplingRate();
        const int block = int(rate / 20);
        for (int done = 0; done < seconds * rate; done += block) {
            QList<QList<float>> samples(device.channelCount());
            for (QList<float>& channel : samples) {
                for (int i = 0; i < block; ++i)
                    channel.append(
                        float(amplitude * std::sin(2 * M_PI * hz * double(sample + i) / rate)));
            }
            sample += block;
            device.push(samples);
            deliver();
        }
    }

    QTemporaryDir dir;
    FakeDevice device;
    std::unique_ptr<DeviceProcessor> processor;
    QWidget host;
    DeviceView* view = nullptr;
    bool exposed = false;
    qint64 sample = 0;
};
