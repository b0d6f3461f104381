/*
 * Sets up a menu button with left-aligned text and no icon.
 */
#include "widgets/menus/ComboMenu.h"

ComboMenu::ComboMenu(QWidget* parent) : MenuButton(QIcon(), QString(), parent)
{
    setStyleSheet(QStringLiteral("text-align: left"));
}
