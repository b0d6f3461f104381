#pragma once

#include "display/plot/SignalGraphic.h"
#include "support/WaitGuard.h"

#include <QList>
#include <QSize>
#include <QStringList>
#include <QTest>

// A trace plot on the (offscreen) screen at 250 Hz, 25 mm/s and 10 units per mm,
// shown by itself or inside a parent, and fed block by block.
struct ShownPlot
{
    explicit ShownPlot(const QStringList& names, QSize size = QSize(400, 200), bool offline = false,
                       QWidget* parent = nullptr)
        : plot(parent)
    {
        QWidget* window = parent ? parent : &plot;
        window->resize(size);
        plot.resize(size);
        plot.setOfflineMode(offline);
        plot.setChannels(names);
        plot.setSamplingRate(250);
        plot.setSpeed(25);
        plot.setYScale(10);
        window->show();
        exposed = QTest::qWaitForWindowExposed(window);
    }

    // Feeds a block and waits until the plot has drawn it.
    bool feed(const QList<QList<float>>& block)
    {
        plot.addData(block);
        return drawn();
    }

    bool drawn()
    {
        return QTest::qWaitFor([this] { return plot.pendingSamples().raw().value(0).isEmpty(); },
                               TestWaitGuardMs);
    }

    SignalGraphic plot;
    bool exposed = false;
};
