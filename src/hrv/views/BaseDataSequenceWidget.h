#pragma once

#include "core/connections/ConnectionHelper.h"
#include "hrv/SorvikaCommon.h"
#include "hrv/views/FontableWidget.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QPointF>
#include <QRect>

class Experiment;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPainter;

// The painted HRV views: a header row with the view's title and controls above what the
// view draws from its experiment, pens that follow the colour theme, and the drawing of the
// view into its cell of the one-page HRV report.
class BaseDataSequenceWidget : public FontableWidget
{
    Q_OBJECT
public:
    // Margin of the report page and above every report cell, in device units.
    static constexpr int ReportMargin = 20;

    // The cells of the report page, one per view.
    enum class ReportCell { Rhythmogram, Poincare, StatTable, PulseRange, Deviation, Spectrum };
    struct ReportPlacement
    {
        QPointF origin;
        QRect rect;
    };
    // Where a view draws on a portrait page of that size.
    static ReportPlacement Placement(ReportCell cell, QSize page);

    // The pens and brush as the report draws them.
    struct Colors
    {
        QColor background;
        QColor subText;
        QColor text;
        QColor grid;
        QColor subGrid;
    };
    static const Colors PrintColors;
    static const QColor AccentColor;
    static const QColor ReportTitleColor;

    explicit BaseDataSequenceWidget(QWidget* parent = nullptr);

    // Binds the view to an experiment (null allowed) after dropping every connection the
    // view made to the previous one, then rereads it.
    void setData(Experiment* experiment);
    Experiment* data() const { return experiment; }

    virtual QString title() const = 0;
    // Draws the view in the report colours into its cell, then shows the theme's again.
    void renderToReport(QPainter* painter);
    // The title centred in the margin strip above the cell.
    void drawTitle(QPainter* painter, QRect cell, const QTextOption& option) const;

    void addHeaderWidget(QWidget* widget);
    void setContentWidget(QWidget* widget, Qt::Alignment alignment = Qt::Alignment());

    int headerHeight() const { return header; }
    SorvikaCommon::DimensionRR dimension() const { return dim; }
    QString dimensionText() const { return dimText; }
    void updateDimensionText();
    QLabel* titleLabel() const { return titleText; }
    Colors colors() const;
    QColor accentColor() const { return accentPen.color(); }
    // Connections to the bound experiment, ended by the next setData.
    const ConnectionHelper& experimentConnections() const { return connections; }

protected:
    virtual void updateLayout() {}
    virtual void dataChanged() = 0;
    virtual void paintReport(QPainter* painter) = 0;

    // Moves the painter to the cell and gives the rectangle to draw into.
    QRect beginReportCell(QPainter* painter, ReportCell cell) const;

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void applyColors(const Colors& colors);

    QPen subTextPen;
    QPen gridPen;
    QPen subGridPen;
    QPen accentPen;
    QPen textPen;
    QBrush backgroundBrush;
    ConnectionHelper connections{QString()};

private:
    void restyle();

    Experiment* experiment = nullptr;
    int header = 32;
    SorvikaCommon::DimensionRR dim = SorvikaCommon::BPM;
    QString dimText;
    QLabel* titleText = nullptr;
    QHBoxLayout* headerLayout = nullptr;
    QGridLayout* grid = nullptr;
};
