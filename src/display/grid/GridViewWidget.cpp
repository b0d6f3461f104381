/*
 * Arranges borrowed views in one or two columns. Changes to the views or the visible names end in
 * relayout, which takes the views out of the columns and puts the visible ones back. The views are
 * held by QPointer, so one deleted by its owner turns null and is skipped.
 */
#include "display/grid/GridViewWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QVBoxLayout>

namespace {

// Views at most this high go into two columns.
constexpr int TwoColumnHeight = 150;

} // namespace

GridViewWidget::GridViewWidget(QWidget* parent)
    : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    left = new QVBoxLayout();
    right = new QVBoxLayout();
    row->addLayout(left);
    row->addLayout(right);
}

GridViewWidget::~GridViewWidget()
{
    // The views belong to the caller, so they must not go down with the grid.
    for (const QPointer<QWidget>& widget : std::as_const(views))
        release(widget);
}

void GridViewWidget::release(QWidget* widget)
{
    if (!widget)
        return;
    // Taking the parent away also drops the widget from its layout and leaves it hidden, so
    // relayout has to call show() again.
    widget->hide();
    widget->setParent(nullptr);
}

QMap<QString, QWidget*> GridViewWidget::widgets() const
{
    QMap<QString, QWidget*> map;
    for (auto it = views.constBegin(); it != views.constEnd(); ++it)
        map.insert(it.key(), it.value().data());
    return map;
}

void GridViewWidget::setWidgets(const QMap<QString, QWidget*>& widgets)
{
    // No layout pass here, as relayout runs below once the new views and names are both in place.
    clear(false);
    for (auto it = widgets.constBegin(); it != widgets.constEnd(); ++it)
        views.insert(it.key(), it.value());
    visible = widgets.keys();
    relayout();
}

void GridViewWidget::setVisibleNames(const QStringList& names)
{
    visible = names;
    relayout();
}

void GridViewWidget::clear(bool relayoutNow)
{
    for (const QPointer<QWidget>& widget : std::as_const(views))
        release(widget);
    views.clear();
    if (relayoutNow)
        relayout();
}

bool GridViewWidget::twoColumnsAt(int gridHeight) const
{
    // Integer division: 4 views at height 600 give 150 and two columns, at 604 they give 151 and
    // one. The check on placed also prevents a division by zero.
    return placed > 0 && gridHeight / placed <= TwoColumnHeight;
}

void GridViewWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (twoColumnsAt(height()) != twoColumns)
        relayout();
}

void GridViewWidget::relayout()
{
    QList<QWidget*> shown;
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) {
        QWidget* widget = it.value();
        if (!widget)
            continue;
        release(widget);
        if (visible.contains(it.key()))
            shown.append(widget);
    }
    const int m = int(shown.size());
    // Must be set before twoColumnsAt, which divides by it.
    placed = m;
    twoColumns = twoColumnsAt(height());
    if (m == 0)
        return;
    release(filler.get());
    for (int i = 0; i < m; ++i) {
        QVBoxLayout* column = twoColumns && i % 2 == 1 ? right : left;
        column->addWidget(shown[i], 1);
        shown[i]->show();
    }
    // With 3 views, the first and third go left and the second right; the filler takes the free
    // cell so that the second does not stretch over the full height.
    if (twoColumns && m % 2 == 1) {
        if (!filler)
            filler = std::make_unique<QLabel>();
        right->addWidget(filler.get(), 1);
        filler->show();
    }
}
