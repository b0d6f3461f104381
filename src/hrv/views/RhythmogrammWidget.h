#pragma once

#include "hrv/experiment/Experiment.h"
#include "hrv/views/BaseDataSequenceWidget.h"

#include <QList>
#include <QMap>
#include <QRectF>

class QMenu;
class QScrollBar;

// The intervals of the whole experiment as a scrolled row of bars: artefacts in red (or left
// out), the statistics window in the accent colour, one bar selectable. A click on a bar
// reports its interval.
class RhythmogrammWidget : public BaseDataSequenceWidget
{
    Q_OBJECT
public:
    static constexpr int BarsLeft = 28;
    enum class BarKind { Normal, Artefact, Selected, Window };
    static const QList<int> TickSteps;
    static QColor BarColor(BarKind kind);

    // What one paint draws below the header, computed apart from painting.
    struct Layout
    {
        struct Tick
        {
            double value = 0;
            int y = 0;
            QString text;
        };
        struct Bar
        {
            int index = 0; // displayed index
            QRectF rect;
            BarKind kind = BarKind::Normal;
            // A dashed line before the bar: intervals were left out there.
            bool gapBefore = false;
        };
        bool hasData = false;
        double barAreaHeight = 0;
        double from = 0; // value at the axis
        double to = 0;   // largest value
        int barWidth = 0;
        int visibleCount = 0;
        int offset = 0;
        bool scrollVisible = false;
        // Artefacts before the leftmost bar and among the visible ones.
        int negativeCount = 0;
        double tickStep = 0;
        double pixelsPerUnit = 0;
        QList<Tick> ticks;
        QList<Bar> bars;
    };

    explicit RhythmogrammWidget(QWidget* parent = nullptr);

    QString title() const override;
    Layout layoutFor(QSize size, double fontHeight, int offset) const;

    void rebuild();
    void setSelected(int index);
    int selected() const { return selectedIndex; }
    void scrollToWindow(int start);
    Experiment::RhythmogrammMode mode() const { return viewMode; }
    void setMode(Experiment::RhythmogrammMode mode);
    bool fromZero() const { return heightFromZero; }
    void setFromZero(bool on);
    int offset() const { return firstBar; }
    int visibleCount() const { return visible; }
    const QList<float>& values() const { return shown; }
    const QMap<int, float>& listIndex() const { return indexOf; }
    QScrollBar* scrollBar() const { return scroller; }
    // The displayed index under a point of the widget; -1 before the first paint with data.
    int indexAt(double x) const;
    // The tool tip text of a displayed index; empty outside the values.
    QString toolTipText(int index) const;
    // The context menu, its actions connected; the caller runs and deletes it.
    QMenu* createContextMenu();

signals:
    void rrClicked(int index, int originalIndex);

protected:
    void dataChanged() override;
    void paintReport(QPainter* painter) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void showContextMenu(QPoint pos);
    void draw(QPainter& painter, const Layout& layout, QSize size);
    void applyScroll(const Layout& layout);

    QList<float> shown;
    float minValue = 0;
    float maxValue = 0;
    Experiment::RhythmogrammMode viewMode = Experiment::Original;
    QMap<int, float> indexOf;
    int barWidth = 0;
    bool heightFromZero = true;
    int selectedIndex = -1;
    int firstBar = 0;
    int negativeCount = 0;
    int visible = 0;
    QScrollBar* scroller = nullptr;
};
