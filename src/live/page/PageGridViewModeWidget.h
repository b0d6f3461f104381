#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class AbstractGridSettings;
class QAbstractButton;
class QPushButton;

// The segmented bar of a live page's view modes: one square checkable button per mode the
// page offers, in ascending mode order. A click writes the mode into the page setting
// "ViewMode"; a change of that setting from anywhere checks the button of the new mode.
class PageGridViewModeWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ButtonSize = 36;
    static constexpr int IconSize = 24;

    // Null settings give an empty bar.
    PageGridViewModeWidget(AbstractGridSettings* settings, QList<int> modes,
                           QWidget* parent = nullptr);

    // The button's icon follows the theme in two roles: the drawing's "#303030" takes the
    // main colour, its "#3AD" the theme's link-text colour. Nothing for a null button.
    static void LinkAccentedIcon(QPushButton* button, QString iconPath);

    QMap<int, QAbstractButton*> modeButtons() const { return buttons; }

private:
    void addButton(int mode, const QString& iconPath, const QString& title);
    void select(int mode);
    void updateChecks();

    AbstractGridSettings* settings = nullptr;
    ConnectionHelper connections{QString()};
    QMap<int, QAbstractButton*> buttons;
};
