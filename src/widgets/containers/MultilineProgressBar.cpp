/*
 * Stacks a word-wrapping label over a progress bar and forwards range, value, orientation, text
 * and colours to one of these two children, so the wrapper keeps no copy of them. Both start with
 * the defaults of their Qt classes, except that the bar is vertical.
 */
#include "widgets/containers/MultilineProgressBar.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

MultilineProgressBar::MultilineProgressBar(QWidget* parent) : QWidget(parent)
{
    progress = new QProgressBar();
    progress->setOrientation(Qt::Vertical);
    text = new QLabel();
    text->setWordWrap(true);
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    // One cell for both: the label lies over the bar.
    grid->addWidget(progress, 0, 0);
    grid->addWidget(text, 0, 0);
    setLayout(grid);
}

void MultilineProgressBar::setMin(int value)
{
    progress->setMinimum(value);
}

void MultilineProgressBar::setMax(int value)
{
    progress->setMaximum(value);
}

// QProgressBar ignores a value outside its current range, so set the limits first: with the
// default 0 to 100, a value of 250 is dropped unless setMax(250) came before.
void MultilineProgressBar::setValue(int value)
{
    progress->setValue(value);
}

void MultilineProgressBar::setOrientation(Qt::Orientation orientation)
{
    progress->setOrientation(orientation);
}

void MultilineProgressBar::setText(QString value)
{
    text->setText(value);
}

void MultilineProgressBar::setTextAlignment(Qt::Alignment alignment)
{
    text->setAlignment(alignment);
}

void MultilineProgressBar::setTextVisible(bool visible)
{
    text->setVisible(visible);
}

// HexRgb writes the colour as #rrggbb, so its alpha is lost.
void MultilineProgressBar::setBarColor(QColor color)
{
    progress->setStyleSheet(QStringLiteral("QProgressBar::chunk {background:")
                            + color.name(QColor::HexRgb) + QLatin1Char('}'));
}

void MultilineProgressBar::setTextColor(QColor color)
{
    text->setStyleSheet(QStringLiteral("QLabel { color : ") + color.name(QColor::HexRgb)
                        + QLatin1Char('}'));
}

void MultilineProgressBar::setTextOutline(QColor, int) {}
