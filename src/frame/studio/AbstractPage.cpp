#include "frame/studio/AbstractPage.h"

#include <QCoreApplication>
#include <QUuid>

AbstractPage::AbstractPage(QWidget* parent)
    : QWidget(parent), pageUuid(QUuid::createUuid().toString())
{
    setObjectName(QStringLiteral("page"));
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
