/*
 * Provides the common frame of the painted HRV views: a header row over a content cell, a set of
 * pens and a brush, and the switch between screen and report drawing. Binding an experiment
 * through setData drops the old connections and lets the subclass reread its data. For the report,
 * renderToReport swaps in the print colours, calls the subclass's paintReport and puts the
 * previous colours back. The subclass finds its place on the page with beginReportCell, which
 * moves the painter's origin, and then draws its title relative to that origin.
 */
#include "hrv/views/BaseDataSequenceWidget.h"

#include "widgets/theme/StyleHelper.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintDevice>
#include <QPainter>

// The values follow the member order of Colors: background, subText, text, grid, subGrid.
const BaseDataSequenceWidget::Colors BaseDataSequenceWidget::PrintColors = {
    Qt::white, Qt::black, Qt::black, Qt::black, QColor(0xCC, 0xCC, 0xCC)};
const QColor BaseDataSequenceWidget::AccentColor = QColor(0xCC, 0x44, 0x44);
const QColor BaseDataSequenceWidget::ReportTitleColor = QColor(0x11, 0x55, 0x99);

// Origins are page positions, and the rectangles are relative to them. On a 900 by 1200 page a
// third is 300, so Deviation starts at (320, 600) and is 560 by 280. It ends at 880, leaving 20
// units above Spectrum at 900 for that cell's title strip.
BaseDataSequenceWidget::ReportPlacement BaseDataSequenceWidget::Placement(ReportCell cell,
                                                                          QSize page)
{
    const int w = page.width();
    const double h = page.height();
    const int m = ReportMargin;
    const int third = w / 3;
    switch (cell) {
    case ReportCell::Rhythmogram:
        return {QPointF(m, m), QRect(m, 0, w - 2 * m, int(h * 0.25 - m))};
    case ReportCell::Poincare:
        return {QPointF(third + m, m + h * 0.25), QRect(0, 0, third - 2 * m, int(h * 0.25 - m))};
    case ReportCell::StatTable:
        return {QPointF(2 * m, h * 0.25 + m), QRect(0, 0, third - 2 * m, int(h * 0.75 - 3 * m))};
    case ReportCell::PulseRange:
        return {QPointF(m + third * 2, 1.5 * m + h * 0.25),
                QRect(0, 0, third - 2 * m, int(h * 0.23 - m))};
    case ReportCell::Deviation:
        return {QPointF(third + m, h * 0.5), QRect(0, 0, third * 2 - 2 * m, int(h * 0.25 - m))};
    case ReportCell::Spectrum:
        return {QPointF(third + m, h * 0.75),
                QRect(0, 0, third * 2 - 2 * m, int(h * 0.25 - m))};
    }
    return {};
}

BaseDataSequenceWidget::BaseDataSequenceWidget(QWidget* parent) : FontableWidget(parent)
{
    subTextPen.setStyle(Qt::DashLine);
    accentPen.setColor(AccentColor);
    // Gives the pen a solid brush in the same colour, which views can also take as a fill.
    accentPen.setBrush(AccentColor);
    StyleHelper::Link(this, [this] { restyle(); }, true);
    updateDimensionText();
    setFontSize(10);

    titleText = new QLabel(this);
    titleText->setObjectName(QStringLiteral("subtext"));
    titleText->setStyleSheet(QStringLiteral("font-weight: bold"));
    headerLayout = new QHBoxLayout();
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(1);
    // The large stretch pushes widgets added later to the right edge; they are added with stretch
    // 0 and keep their own width.
    headerLayout->addWidget(titleText, 100);
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(headerLayout, 0, 0);
    grid->setRowStretch(1, 100);
}

void BaseDataSequenceWidget::restyle()
{
    applyColors({StyleHelper::ThemeColor(QStringLiteral("--n-bg"), Qt::white),
                 StyleHelper::ThemeColor(QStringLiteral("--n-sub-text"), Qt::black),
                 StyleHelper::ThemeColor(QStringLiteral("--n-text"), Qt::black),
                 StyleHelper::ThemeColor(QStringLiteral("--n-grid-line"), Qt::black),
                 StyleHelper::ThemeColor(QStringLiteral("--n-grid-sub-line"),
                                         PrintColors.subGrid)});
}

// Changes colours only: the dashed style of subTextPen stays, and accentPen is left alone, so the
// accent is the same on screen and in the report.
void BaseDataSequenceWidget::applyColors(const Colors& colors)
{
    backgroundBrush.setColor(colors.background);
    backgroundBrush.setStyle(Qt::SolidPattern);
    subTextPen.setColor(colors.subText);
    textPen.setColor(colors.text);
    gridPen.setColor(colors.grid);
    subGridPen.setColor(colors.subGrid);
}

BaseDataSequenceWidget::Colors BaseDataSequenceWidget::colors() const
{
    return {backgroundBrush.color(), subTextPen.color(), textPen.color(), gridPen.color(),
            subGridPen.color()};
}

void BaseDataSequenceWidget::setData(Experiment* bound)
{
    // Has to come before the new binding, because dataChanged may make fresh connections that a
    // later clear would drop.
    connections.clear();
    experiment = bound;
    dataChanged();
}

void BaseDataSequenceWidget::updateDimensionText()
{
    dimText = SorvikaCommon::dimensionText(dim);
}

void BaseDataSequenceWidget::addHeaderWidget(QWidget* widget)
{
    headerLayout->addWidget(widget, 0);
}

void BaseDataSequenceWidget::setContentWidget(QWidget* widget, Qt::Alignment alignment)
{
    grid->addWidget(widget, 1, 0, 1, 1, alignment);
}

void BaseDataSequenceWidget::renderToReport(QPainter* painter)
{
    QFont reportFont = font();
    // Uses the point size as a pixel count, so a 10 point font is 10 units high on the page
    // whatever the device's resolution.
    reportFont.setPixelSize(reportFont.pointSize());
    painter->setFont(reportFont);
    // A copy taken before the print colours overwrite the pens; without it the widget would keep
    // drawing in print colours.
    const Colors screen = colors();
    applyColors(PrintColors);
    paintReport(painter);
    applyColors(screen);
}

void BaseDataSequenceWidget::drawTitle(QPainter* painter, QRect cell,
                                       const QTextOption& option) const
{
    painter->setPen(ReportTitleColor);
    // The cell is a copy, and moveTop keeps its height, so a top-aligned option puts the text in
    // the strip above the cell's origin.
    cell.moveTop(-ReportMargin);
    painter->drawText(cell, title(), option);
}

QRect BaseDataSequenceWidget::beginReportCell(QPainter* painter, ReportCell cell) const
{
    const QPaintDevice* device = painter->device();
    const ReportPlacement placement = Placement(cell, QSize(device->width(), device->height()));
    // Replaces the painter's transform instead of adding to it, so cells can be drawn in any order
    // without their offsets piling up.
    painter->setWorldTransform(QTransform::fromTranslate(placement.origin.x(),
                                                         placement.origin.y()));
    return placement.rect;
}

void BaseDataSequenceWidget::showEvent(QShowEvent* event)
{
    // The text is set here and not in the constructor, where the pure virtual title() cannot be
    // called yet.
    titleText->setText(title());
    FontableWidget::showEvent(event);
}

void BaseDataSequenceWidget::resizeEvent(QResizeEvent* event)
{
    FontableWidget::resizeEvent(event);
    updateLayout();
}
