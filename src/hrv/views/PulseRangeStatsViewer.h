#pragma once

#include "analysis/pulse/PulseRangeSample.h"
#include "hrv/views/BaseDataSequenceWidget.h"

#include <QList>
#include <QRectF>

class QMenu;

// The experiment's pulse ranges, one block of about a minute of intervals each, as a bar of
// the highest rate with the bar of the lowest drawn over it. "Recalc" in the context menu
// has the experiment compute them again.
class PulseRangeStatsViewer : public BaseDataSequenceWidget
{
    Q_OBJECT
public:
    static const QColor MaxFill;
    static const QColor MaxOutline;
    static const QColor MinFill;
    static const QColor MinOutline;

    // What one paint draws, computed apart from painting.
    struct Layout
    {
        struct Tick
        {
            int value = 0;
            int y = 0;
        };
        struct Bar
        {
            QRectF maxRect;
            QRectF minRect;
            // Labels are drawn only when a bar is as wide as the label column.
            bool labelled = false;
            // The maximum's label sits above the bar when the two tops are too close.
            bool maxLabelAbove = false;
            QRectF maxLabel;
            QRectF minLabel;
            QRectF ordinalLabel;
        };
        int labelWidth = 0; // a
        int column = 0;     // e
        int textHeight = 0; // th
        double areaHeight = 0; // h
        int scaleTop = 0;      // c
        double pixelsPerUnit = 0; // k
        double pitch = 0;         // p
        int barWidth = 0;
        int scaleStep = 0; // s
        QList<Tick> ticks;
        QList<double> gridX;
        QList<Bar> bars;
    };
    static Layout ComputeLayout(const QList<PulseRangeSample>& samples, QSize size,
                                int headerHeight, const QFontMetrics& metrics);
    static QString ToolTipFor(const QList<PulseRangeSample>& samples);

    explicit PulseRangeStatsViewer(QWidget* parent = nullptr);

    QString title() const override;
    void enableRecalcMenu();
    // The context menu with "Recalc"; null without an experiment. The caller runs and
    // deletes it.
    QMenu* createRecalcMenu();
    void setSamples(const QList<PulseRangeSample>& list);
    const QList<PulseRangeSample>& samples() const { return ranges; }

protected:
    void dataChanged() override;
    void paintReport(QPainter* painter) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToolTip();
    void draw(QPainter& painter, QSize size);

    QList<PulseRangeSample> ranges;
};
