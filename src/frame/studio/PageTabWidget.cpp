#include "frame/studio/PageTabWidget.h"

#include <QTabBar>

namespace {

class PageTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    QSize minimumTabSizeHint(int index) const override
    {
        // Qt sizes the shortest tab for its own form, the first and last letters around
        // three dots; the difference to the readable form is added.
        QSize size = QTabBar::minimumTabSizeHint(index);
        const QString text = tabText(index);
        if (elideMode() == Qt::ElideNone || text.size() <= 3)
            return size;
        const QString qtForm = text.left(1) + QStringLiteral("...") + text.right(1);
        const QFontMetrics metrics = fontMetrics();
        const int extra = metrics.horizontalAdvance(PageTabWidget::shortestText(text))
                          - metrics.horizontalAdvance(qtForm);
        if (extra > 0)
            size.rwidth() += extra;
        // Never wider than the whole text wants: the sum of two measures may be.
        return size.boundedTo(tabSizeHint(index));
    }
};

} // namespace

PageTabWidget::PageTabWidget(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new PageTabBar(this));
}

QString PageTabWidget::shortestText(const QString& text)
{
    if (text.size() <= 2 * Kept + 1)
        return text;
    return text.left(Kept) + QChar(0x2026) + text.right(Kept);
}
