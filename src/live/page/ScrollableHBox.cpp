#include "live/page/ScrollableHBox.h"

#include "widgets/theme/StyleHelper.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

QPushButton* chevron(const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFixedWidth(14);
    button->setMinimumHeight(28);
    button->setIconSize(QSize(12, 12));
    button->setAutoRepeat(true);
    StyleHelper::SetButtonIcon(button, icon, QStringLiteral("#FFF"));
    return button;
}

} // namespace

ScrollableHBox::ScrollableHBox(QWidget* parent) : QWidget(parent)
{
    leftButton = chevron(QStringLiteral(":/icons/chevron-left.svg"), this);
    rightButton = chevron(QStringLiteral(":/icons/chevron-right.svg"), this);
    leftButton->setToolTip(tr("Scroll left"));
    rightButton->setToolTip(tr("Scroll right"));

    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: 0; } "
        "QScrollArea > QWidget > QWidget { background: transparent; } "
        "QScrollArea > QWidget > QScrollBar { background: palette(base)}"));

    content = new QWidget();
    row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    scrollArea->setWidget(content);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(scrollArea);
    layout->addWidget(leftButton);
    layout->addWidget(rightButton);

    QScrollBar* bar = scrollArea->horizontalScrollBar();
    connect(leftButton, &QPushButton::clicked, this,
            [bar] { bar->setValue(bar->value() - ScrollStep); });
    connect(rightButton, &QPushButton::clicked, this,
            [bar] { bar->setValue(bar->value() + ScrollStep); });
    // The range changes when the content or the area is resized.
    connect(bar, &QScrollBar::valueChanged, this, &ScrollableHBox::updateButtons);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollableHBox::updateButtons);
    updateButtons();
}

void ScrollableHBox::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    row->addWidget(widget, stretch, alignment);
    updateButtons();
}

void ScrollableHBox::addStretch(int stretch)
{
    if (stretch > 0)
        row->addStretch(stretch);
}

void ScrollableHBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateButtons();
}

void ScrollableHBox::updateButtons()
{
    const QScrollBar* bar = scrollArea->horizontalScrollBar();
    const int max = bar->maximum();
    const int value = bar->value();
    // Whether the row fits is judged on the whole width: the chevrons narrow the area, and a
    // row that fits without them would otherwise keep them for good.
    const int needed = content->minimumSizeHint().expandedTo(content->minimumSize()).width();
    const bool overflow = needed > width();
    leftButton->setVisible(overflow);
    rightButton->setVisible(overflow);
    leftButton->setEnabled(value > 0);
    rightButton->setEnabled(value < max);
    showWholeItems();
    showWholeItemsLater();
}

void ScrollableHBox::showWholeItemsLater()
{
    if (wholeItemsPending)
        return;
    wholeItemsPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            wholeItemsPending = false;
            showWholeItems();
        },
        Qt::QueuedConnection);
}

namespace {

// How far from the area's left edge the widgets that fit whole reach, looking into a
// widget that does not fit for parts of it that do (a bar of two editors keeps the one
// that fits). Sets cut when something shows only in part.
void wholeEnd(const QWidget* widget, QPoint origin, int room, int depth, int& end, bool& cut)
{
    const QRect place(origin, widget->size());
    if (place.width() <= 0 || place.left() >= room)
        return;
    if (place.right() < room) {
        end = std::max(end, place.right() + 1);
        return;
    }
    const QList<QWidget*> parts = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    bool inner = false;
    if (depth > 0) {
        for (const QWidget* part : parts) {
            if (part->isHidden() || part->isWindow())
                continue;
            inner = true;
            wholeEnd(part, origin + part->pos(), room, depth - 1, end, cut);
        }
    }
    if (!inner)
        cut = true;
}

} // namespace

void ScrollableHBox::showWholeItems()
{
    // A widget cut at the right edge reads as a wrong value ("10.0u" for "10.0uV/mm"): the
    // area shows nothing past the last widget that fits whole, and the chevrons reach the
    // rest. A mask, not a narrower area, so the scroll range stays put while scrolling.
    QWidget* viewport = scrollArea->viewport();
    const int room = viewport->width();
    const int value = scrollArea->horizontalScrollBar()->value();
    int end = 0;
    bool cut = false;
    for (int i = 0; i < row->count(); ++i) {
        const QLayoutItem* item = row->itemAt(i);
        if (!item->widget() || item->widget()->isHidden())
            continue;
        wholeEnd(item->widget(), item->geometry().topLeft() - QPoint(value, 0), room, 1, end,
                 cut);
    }
    if (cut && end > 0)
        viewport->setMask(QRegion(0, 0, end, QWIDGETSIZE_MAX / 2));
    else if (!viewport->mask().isEmpty())
        viewport->clearMask();
}
