#pragma once

#include "hrv/views/BaseDataSequenceWidget.h"

#include <QList>
#include <QPointF>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

// The Poincare scatter of the statistics window: one cross per pair of successive accepted
// intervals at (interval n + 1, interval n), on a square plot whose range the user sets in the
// header or the data set (autoscale).
class PoincarePlot : public BaseDataSequenceWidget
{
    Q_OBJECT
public:
    // What one paint draws, in the coordinates of the plot square (the painter moved down by
    // shift); computed apart from painting.
    struct Layout
    {
        struct Tick
        {
            double value = 0;
            int x = 0;
            int y = 0;
            QString text;
        };
        // False: only the background (no window to show).
        bool drawable = false;
        int adv = 0; // width of the left labels
        int lw = 0;  // left label column; the plot starts here
        int th = 0;  // label row height
        int hw = 0;
        int side = 0; // the plot square's side P
        int shift = 0; // the square sits at the bottom of a tall rectangle
        double lo = 0;
        double hi = 0;
        double k = 0; // pixels per unit
        double tickStep = 0;
        QList<Tick> ticks;
        QList<QPointF> points;
    };
    static Layout ComputeLayout(const QList<int>& window, QSize size, int headerHeight,
                                const QFontMetrics& metrics, double lo, double hi,
                                double step, bool autoScale);
    // The values the plot shows: the accepted intervals in the plot's dimension from the
    // window start, at most one window; empty when the start lies outside them.
    static QList<int> WindowOf(const QList<int>& accepted, int start);

    explicit PoincarePlot(QWidget* parent = nullptr);

    QString title() const override;
    void setAutoScale(bool on);
    bool autoScale() const { return autoScaleOn; }
    void setRangeBpm(double minBpm, double maxBpm);
    void setRange(int min, int max, bool repaint);
    double minMs() const { return msMin; }
    double maxMs() const { return msMax; }
    double minBpm() const { return bpmMin; }
    double maxBpm() const { return bpmMax; }
    // The window of the bound experiment in the plot's dimension.
    QList<int> windowValues() const;
    // The layout of a paint into a rectangle of that size (and the spin boxes follow an
    // autoscaled range, as on screen).
    Layout layoutFor(QSize size, const QFontMetrics& metrics);

    QDoubleSpinBox* minMsBox() const { return minMsSpin; }
    QDoubleSpinBox* minBpmBox() const { return minBpmSpin; }
    QDoubleSpinBox* maxMsBox() const { return maxMsSpin; }
    QDoubleSpinBox* maxBpmBox() const { return maxBpmSpin; }
    QLabel* dashLabel() const { return dash; }
    QPushButton* autoScaleButton() const { return autoButton; }

signals:
    void autoScaleOnChanged(bool on);
    void rangeMsChanged(double minMs, double maxMs);
    void rangeBpmChanged(double minBpm, double maxBpm);

protected:
    void dataChanged() override;
    void paintReport(QPainter* painter) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateControls();
    void spinChanged();
    void draw(QPainter& painter, QSize size);

    bool autoScaleOn = false;
    double msMax = 250;
    double bpmMax = 600;
    double msMin = 50;
    double bpmMin = 0;
    QDoubleSpinBox* minMsSpin = nullptr;
    QDoubleSpinBox* minBpmSpin = nullptr;
    QLabel* dash = nullptr;
    QDoubleSpinBox* maxMsSpin = nullptr;
    QDoubleSpinBox* maxBpmSpin = nullptr;
    QPushButton* autoButton = nullptr;
};
