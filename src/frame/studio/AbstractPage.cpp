#include "frame/studio/AbstractPage.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QUuid>

namespace {

// A number, choice or slider field, or a part of one.
bool changesByKeys(const QWidget* widget, const QWidget* page)
{
    for (const QWidget* w = widget; w && w != page; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)
            || qobject_cast<const QAbstractSlider*>(w))
            return true;
    }
    return false;
}

// A page shown keeps the keyboard itself unless it is in a text field or a plot: Qt
// would hand it to the first number or choice field, where a key meant for the page
// (Page Down, an arrow) changes a saved setting. A page's own show handler, which runs
// after, may still give it to a plot.
class KeyboardToThePage : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* page = static_cast<QWidget*>(watched);
            QWidget* focused = page->focusWidget();
            if (!focused || changesByKeys(focused, page))
                page->setFocus(Qt::OtherFocusReason);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

AbstractPage::AbstractPage(QWidget* parent)
    : QWidget(parent), pageUuid(QUuid::createUuid().toString())
{
    setObjectName(QStringLiteral("page"));
    // A window that comes back to the front gives the keyboard back only to a widget
    // that takes focus.
    setFocusPolicy(Qt::ClickFocus);
    installEventFilter(new KeyboardToThePage(this));
}

AbstractPage::~AbstractPage() = default;

QString AbstractPage::title() const
{
    return QCoreApplication::translate("Studio", name().toLocal8Bit().constData());
}

void AbstractPage::init() {}

void AbstractPage::deinit()
{
    connections.clear();
}

QString AbstractPage::argument() const
{
    return pageArgument;
}

void AbstractPage::setArgument(QString value)
{
    if (value == pageArgument)
        return;
    const QString previous = pageArgument;
    pageArgument = value;
    emit argumentChanged(previous, value);
}

bool AbstractPage::fillMenu(QMenu*)
{
    return false;
}

QString AbstractPage::description() const
{
    return pageDescription;
}

QString AbstractPage::id() const
{
    const QString kind = name();
    if (pageArgument.isEmpty())
        return kind;
    return kind + QLatin1Char('(') + pageArgument + QLatin1Char(')');
}

bool AbstractPage::usesDevices() const
{
    return false;
}

bool AbstractPage::usesCamera() const
{
    return false;
}
