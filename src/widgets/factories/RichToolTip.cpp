/*
 * Sets a widget's rich-text tool tip and derives its accessible description from the same HTML.
 */
#include "widgets/factories/RichToolTip.h"

#include <QTextDocumentFragment>
#include <QWidget>

void RichToolTip::set(QWidget* widget, const QString& html)
{
    if (!widget)
        return;
    widget->setToolTip(html);
    widget->setAccessibleDescription(QTextDocumentFragment::fromHtml(html).toPlainText());
}
