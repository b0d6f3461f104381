#include "widgets/properties/EditableLabel.h"

#include <QFontMetrics>

QSize EditableLabel::sizeHint() const
{
    const QMargins margins = textMargins();
    // An empty field still shows its whole placeholder, the example of what goes in.
    const int textWidth = qMax(fontMetrics().boundingRect(text()).width(),
                               fontMetrics().boundingRect(placeholderText()).width());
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
