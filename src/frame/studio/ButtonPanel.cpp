/*
 * Stacks the given buttons in one box layout and turns that layout between column and row as the
 * panel's width changes. The layout belongs to the panel, and adding a button to it makes the
 * panel the button's parent.
 */
#include "frame/studio/ButtonPanel.h"

#include "widgets/theme/StyleHelper.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace {

// The widest panel that still stands as a column.
constexpr int ColumnMaximumWidth = 320;

} // namespace

ButtonPanel::ButtonPanel(QWidget* parent) : ButtonPanel(QList<QWidget*>(), parent) {}

ButtonPanel::ButtonPanel(QList<QWidget*> buttons, QWidget* parent)
    : NRectangle(QColor(0x44, 0x44, 0x44), parent)
{
    setBorderRadius(4);
    StyleHelper::setNRectColor(this, QStringLiteral("--n-sub-bg"), QString(), Qt::transparent);
    box = new QBoxLayout(QBoxLayout::TopToBottom, this);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(4);
    for (QWidget* button : std::as_const(buttons))
        box->addWidget(button, 0);
}

void ButtonPanel::resizeEvent(QResizeEvent*)
{
    // At 320 pixels the panel is still a column; at 321 it becomes a row, if allowed.
    box->setDirection(width() > ColumnMaximumWidth && horizontalAllowed
                          ? QBoxLayout::LeftToRight
                          : QBoxLayout::TopToBottom);
}
