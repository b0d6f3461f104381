#include "widgets/properties/EditableLabel.h"

#include <QFontMetrics>

QSize EditableLabel::sizeHint() const
{
    const QMargins margins = textMargins();
    const int textWidth = fontMetrics().boundingRect(text()).width();
    const int width = qMax(minimumWidth(), margins.left() + margins.right() + textWidth + 10);
    return QSize(width, QLineEdit::sizeHint().height());
}

QSize EditableLabel::minimumSizeHint() const
{
    return sizeHint();
}

void EditableLabel::resizeByContents()
{
    setFixedWidth(sizeHint().width());
    if (QWidget* parent = parentWidget())
        parent->adjustSize();
}
