#include "widgets/layout/NExpander.h"

#include "core/app/AppHelper.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString& chevronDownPath()
{
    static const QString path = AppHelper::findInResources(QStringLiteral("chevron-down.svg"));
    return path;
}

const QString& chevronRightPath()
{
    static const QString path = AppHelper::findInResources(QStringLiteral("chevron-right.svg"));
    return path;
}

} // namespace

NExpander::NExpander(QString header, QColor background, QColor headerBackground,
                     QWidget* parent)
    : NRectangle(background, parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    headerRect = new NRectangle(headerBackground);
    button = new QPushButton(header);
    button->setStyleSheet(QStringLiteral("background: transparent; border: 0; padding: 1px;"));
    button->setContentsMargins(0, 2, 0, 2);
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this]() { changeState(!expandedFlag); });
    inner = new QWidget();
    innerGrid = new QGridLayout(inner);
    innerGrid->setContentsMargins(0, 0, 0, 0);
    headerLayout = new QHBoxLayout(headerRect);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(button, 100, Qt::AlignLeft);
    mainLayout->addWidget(headerRect, 0);
    mainLayout->addWidget(inner, 100);
    setHeader(header);
    setHeaderBackgroundColor(headerBackground);
    changeState(true);
}

void NExpander::expand()
{
    changeState(true);
}

void NExpander::collapse()
{
    changeState(false);
}

void NExpander::changeState(bool isExpanded)
{
    expandedFlag = isExpanded;
    inner->setVisible(isExpanded);
    {
        const QSignalBlocker blocker(button);
        button->setChecked(isExpanded);
    }
    if (isExpanded)
        emit expanded();
    else
        emit collapsed();
    emit changedState(isExpanded);
    const QString& path = button->isChecked() ? chevronDownPath() : chevronRightPath();
    button->setIcon(StyleHelper::ColoredIcon(path, QStringLiteral("#FFF"),
                                             QStringLiteral("#303030")));
}

void NExpander::setHeader(QString text)
{
    button->setText(text);
}

void NExpander::setHeaderBackgroundColor(QColor color)
{
    headerRect->setBackground(color);
}

void NExpander::setHeaderStyle(QColor background, QColor border, float borderWidth)
{
    headerRect->setBackground(background);
    headerRect->setBorder(border, static_cast<unsigned short>(qMax(0, int(borderWidth))));
}

void NExpander::setHeaderTextColor(QColor color)
{
    button->setStyleSheet(
        QStringLiteral("background: transparent; border: 0; padding: 1px; color:")
        + color.name());
}

void NExpander::setHeaderWidget(QWidget* widget)
{
    button->setText(QString());
    UIHelper::InsertToWidget(button, widget, 0, Qt::Alignment());
}

void NExpander::setExtraWidget(QWidget* widget)
{
    headerLayout->addWidget(widget, 0);
}

void NExpander::setHeaderContentMargins(int margin)
{
    headerLayout->setContentsMargins(margin, margin, margin, margin);
}

void NExpander::setHeaderContentMargins(int left, int top, int right, int bottom)
{
    headerLayout->setContentsMargins(left, top, right, bottom);
}

void NExpander::setInnerContentMargins(int margin)
{
    innerGrid->setContentsMargins(margin, margin, margin, margin);
}

void NExpander::setInnerContentMargins(int left, int top, int right, int bottom)
{
    innerGrid->setContentsMargins(left, top, right, bottom);
}

void NExpander::setInnerWidget(QWidget* widget)
{
    innerGrid->addWidget(widget, 0, 0, 1, 1);
}
