#pragma once

#include "widgets/properties/BasePropertyListWidget.h"

#include <QList>
#include <QString>

class AbstractSettings;
class PropertyListControl;
class QGridLayout;
class QTabWidget;

// A whole settings object as one tab per property category; a tab whose rows
// are all hidden by their visibility rules leaves the tab bar until one returns.
class PropertyTabWidget : public BasePropertyListWidget
{
    Q_OBJECT
public:
    explicit PropertyTabWidget(AbstractSettings* settings, QWidget* parent = nullptr);
    ~PropertyTabWidget() override;

    // Null when built without a settings object.
    QTabWidget* getTabWidget() const { return tabWidget; }
    // A tab of the caller's after the category tabs; not counted by tabCount().
    void addTab(QString title, QWidget* widget);
    int tabCount() const { return int(controls.size()); }
    int tabIndex(QString title) const;
    PropertyListControl* categoryControl(int index) const;
    QGridLayout* tabLayout(int index) const;
    void addWidgetToLayout(int index, QWidget* widget, int row, int column, int rowSpan = 1,
                           int columnSpan = 1, Qt::Alignment alignment = Qt::Alignment());
    void moveTab(QString category, int toIndex, bool makeCurrent);
    void setEditorsEnabled(bool enabled) override;
    void setPadding(int padding);

private:
    void updateTabVisibility(PropertyListControl* control);

    QList<PropertyListControl*> controls;
    QTabWidget* tabWidget = nullptr;
};
