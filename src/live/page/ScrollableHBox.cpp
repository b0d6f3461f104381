#include "live/page/ScrollableHBox.h"

#include "widgets/theme/StyleHelper.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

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
    leftButton->setVisible(max > 0);
    rightButton->setVisible(max > 0);
    leftButton->setEnabled(value > 0);
    rightButton->setEnabled(value < max);
}
