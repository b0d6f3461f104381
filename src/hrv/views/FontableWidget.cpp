/*
 * Keeps a view's font and its metrics in step: construction and each accepted size change rebuild
 * both, and only then is fontChanged() called.
 */
#include "hrv/views/FontableWidget.h"

namespace {

QTextOption aligned(Qt::Alignment alignment)
{
    QTextOption option;
    option.setAlignment(alignment);
    return option;
}

} // namespace

const QString FontableWidget::DefaultFontFamily = QStringLiteral("Roboto Condensed");
const QTextOption FontableWidget::RightOption = aligned(Qt::AlignRight);
const QTextOption FontableWidget::CenterOption = aligned(Qt::AlignCenter);
const QTextOption FontableWidget::TopCenterOption = aligned(Qt::AlignTop | Qt::AlignHCenter);

FontableWidget::FontableWidget(QWidget* parent)
    : QWidget(parent), family(DefaultFontFamily), sizeInPoints(DefaultFontSize),
      metrics(QFont())
{
    // During construction the virtual call inside reaches this class's fontChanged(), not an
    // override further down.
    updateFont();
}

QFont FontableWidget::MakeFont(const QString& family, int pointSize)
{
    QFont font(family, pointSize);
    font.setFamilies({family, QStringLiteral("Open Sans SemiCondensed")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void FontableWidget::setFontSize(float value)
{
    if (value < 0 || value == sizeInPoints)
        return;
    sizeInPoints = value;
    updateFont();
}

void FontableWidget::updateFont()
{
    // The size is cut to whole points, so 12.5 gives a 12 point font while fontSize() still
    // returns 12.5.
    viewFont = MakeFont(family, int(sizeInPoints));
    metrics = QFontMetrics(viewFont);
    fontChanged();
}

void FontableWidget::fontChanged()
{
    update();
}
