/*
 * Keeps a map from state names to image paths and builds a fresh child widget each time the state
 * changes. States must be added before setState() can select them.
 */
#include "widgets/editors/MultiStateImageWidget.h"

#include "widgets/factories/UIHelper.h"
#include "widgets/media/MediaHelper.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

MultiStateImageWidget::MultiStateImageWidget(int width, int height, QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    setContentsMargins(0, 0, 0, 0);
    setFixedSize(width, height);
}

void MultiStateImageWidget::addState(QString name, QString imagePath)
{
    states.insert(std::move(name), std::move(imagePath));
}

void MultiStateImageWidget::setState(QString name)
{
    if (!states.contains(name) || name == current)
        return;
    if (display) {
        // Deletes the previous display at once but keeps the layout for the next one, so a pointer
        // obtained earlier from displayWidget() is then dangling.
        UIHelper::ClearLayout(layout(), false);
        display = nullptr;
    }
    current = name;
    const QString path = states.value(name);
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        auto* button = new QPushButton();
        button->setFlat(true);
        button->setContentsMargins(0, 0, 0, 0);
        button->setIcon(MediaHelper::icon(path));
        display = button;
    } else {
        auto* label = new QLabel();
        const QPixmap image(path);
        // An image that cannot be loaded leaves an empty label; the state still changes.
        if (!image.isNull())
            label->setPixmap(
                image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        display = label;
    }
    layout()->addWidget(display);
    // Emitted last, so slots already see the new state() and displayWidget().
    emit stateChanged(name);
}
