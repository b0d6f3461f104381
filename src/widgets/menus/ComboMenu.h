#pragma once

#include "widgets/menus/MenuButton.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// A menu button for choosing one of several entries.
class ComboMenu : public MenuButton
{
    Q_OBJECT
public:
    explicit ComboMenu(QWidget* parent = nullptr);

signals:
    void currentIndexChanged(int index);

protected:
    QStringList items;
    QList<QVariant> itemData;
};
