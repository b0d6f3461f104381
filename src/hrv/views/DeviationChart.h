#pragma once

#include "hrv/views/BaseDataSequenceWidget.h"

#include <QList>
#include <QMap>
#include <QRectF>

// The value histogram of the statistics window: one bar per interval value, its height the
// share of the intervals with that value in percent.
class DeviationChart : public BaseDataSequenceWidget
{
    Q_OBJECT
public:
    // The percentage of the highest bar: truncated to a whole percent, or, below 1 %, the
    // exact share (a truncated 0 would leave no scale).
    static double TopPercent(const QMap<int, int>& histogram, int maxCount);
    static QString ToolTipFor(const QMap<int, int>& histogram, int maxCount);

    // What one paint draws, computed apart from painting.
    struct Layout
    {
        struct Tick
        {
            double percent = 0;
            int y = 0;
            QString text;
        };
        struct Bar
        {
            int key = 0;
            QRectF rect;
            // The key's label: every bar when they fit, else every few bars with a tick.
            bool labelled = false;
            QRectF label;
        };
        bool drawable = false;
        int left = 0;        // c
        int pitch = 0;       // e
        int barWidth = 0;
        int shift = 0;
        int labelWidth = 0;  // lw
        int every = 1;
        int textHeight = 0;  // t
        double areaHeight = 0; // u
        double topPercent = 0; // P
        double percentStep = 0; // w
        int decimals = 0;
        QList<Tick> ticks;
        QList<Bar> bars;
    };
    static Layout ComputeLayout(const QMap<int, int>& histogram, int maxCount, QSize size,
                                int headerHeight, const QFontMetrics& metrics);

    explicit DeviationChart(QWidget* parent = nullptr);

    QString title() const override;

protected:
    void dataChanged() override;
    void paintReport(QPainter* painter) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter, QSize size);
};
