#pragma once

#include "hrv/views/BaseDataSequenceWidget.h"

#include <QList>
#include <QRectF>

#include <optional>

class QCheckBox;

// The power spectrum of the statistics window as bars coloured by HRV band, with a frequency
// axis in Hz and a power axis; the header switches the smoothing of the spectrum input.
class RRSpectrumWidget : public BaseDataSequenceWidget
{
    Q_OBJECT
public:
    // Fewer accepted intervals than this give no spectrum worth drawing.
    static constexpr int MinimumIntervals = 16;
    // The colour of the band at that position of the band table; invalid for the last (TP).
    static QColor BandColor(int position);
    // The next round value at or above x (x > 0).
    static float niceCeil(float x);

    // What one paint draws right of the power labels (the painter moved right by adv),
    // computed apart from painting.
    struct Layout
    {
        enum State { Blank, TooFewIntervals, Chart };
        struct Tick
        {
            double value = 0;
            int position = 0; // x of a frequency tick, y of a power tick
            QRectF label;
            QString text; // empty: no label
        };
        struct Bar
        {
            QRectF rect;
            int band = -1; // -1: not filled
        };
        State state = Blank;
        int adv = 0;
        int th = 0;
        int left = 0; // room left of the axis: the widest power label and its gap
        int width = 0;  // W
        int height = 0; // H
        double frequencyTop = 0; // fmax
        double powerTop = 0;     // emax
        int firstBin = 0;
        QList<Tick> frequencyTicks;
        QList<Tick> powerTicks;
        QList<Bar> bars;
    };
    // What the chart shows of an experiment.
    struct Input
    {
        qsizetype intervals = 0; // accepted intervals of the record
        QList<float> spectrum;
        QList<float> frequencies;
        HrvBandTable bands;
    };
    static Layout ComputeLayout(const Input& input, QSize size, int headerHeight,
                                const QFontMetrics& metrics);
    // The bound experiment's spectrum; without one, null.
    std::optional<Input> input() const;

    explicit RRSpectrumWidget(QWidget* parent = nullptr);

    QString title() const override;
    QCheckBox* smoothingBox() const { return smoothing; }

protected:
    void dataChanged() override;
    void paintReport(QPainter* painter) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter, QSize size);

    QCheckBox* smoothing = nullptr;
};
