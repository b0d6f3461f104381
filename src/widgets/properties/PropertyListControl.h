#pragma once

#include "widgets/properties/BasePropertyListWidget.h"

#include <QHash>
#include <QSize>
#include <QString>

class AbstractSettings;
class QGridLayout;
class QLayout;

// The settings editor generated from a settings object's property descriptions:
// one row per property under category labels, every edit written at once, every
// change of the object shown, rows shown and hidden by their "VisibleBound" rules.
class PropertyListControl : public BasePropertyListWidget
{
    Q_OBJECT
public:
    enum ViewMode {
        ViewAll = 0,             // every category, in a scroll area
        ViewSingleCategory = 1,  // the category named by `name`, in a scroll area
        ViewSingleProperty = 2,  // the property named by `name`, no scroll area
        ViewAllNoScrollArea = 3, // every category, no scroll area
    };
    Q_ENUM(ViewMode)

    PropertyListControl(AbstractSettings* settings, QString name, ViewMode mode,
                        QWidget* parent = nullptr);
    PropertyListControl(AbstractMetaDescription* description, QWidget* parent = nullptr);
    ~PropertyListControl() override;

    QString getName() const { return name; }
    ViewMode getViewMode() const { return mode; }
    QGridLayout* getLayout() const { return grid; }
    // Grid row of a category's label; -1 when it has none.
    int categoryLabelRow(const QString& category) const;

    void addWidgetToFirstRow(QWidget* widget, int column = 0,
                             Qt::Alignment alignment = Qt::Alignment());
    void addWidgetToLastRow(QWidget* widget, int column = 0,
                            Qt::Alignment alignment = Qt::Alignment());
    void addWidgetToLayout(QWidget* widget, int row, int column, int rowSpan = 1,
                           int columnSpan = 1, Qt::Alignment alignment = Qt::Alignment());
    void addLayoutToFirstRow(QLayout* layout, int column = 0,
                             Qt::Alignment alignment = Qt::Alignment());
    void addLayoutToLastRow(QLayout* layout, int column = 0,
                            Qt::Alignment alignment = Qt::Alignment());
    void addLayoutToLayout(QLayout* layout, int row, int column, int rowSpan = 1,
                           int columnSpan = 1, Qt::Alignment alignment = Qt::Alignment());

    int getHeaderColumnWidth() const;
    void setMaximumHeaderColumnWidth(int width);
    void setMinimumEditorWidth(int width);
    void setPadding(int padding);
    void setPadding(int left, int top, int right, int bottom);
    bool showHeader(const QString& name, bool visible);
    bool substituteEditor(const QString& name, QWidget* widget);
    bool substituteHeader(const QString& name, QWidget* widget,
                          Qt::Alignment alignment = Qt::Alignment());

    bool getManageCategoryVisibility() const { return manageCategoryVisibility; }
    void setManageCategoryVisibility(bool manage);
    int visibleProperties() const { return unconditionalRowCount + visibleRowCount; }

    QSize sizeHint() const override;

signals:
    void propertyVisibilityChanged(int visibleProperties);
    void manageCategoryVisibilityChanged();

private:
    QWidget* createContent(int spacing);
    void buildAll(AbstractSettings* settings);
    void buildSingleCategory();
    void evaluateRow(AbstractMetaDescription* description, int row);
    void evaluateAllModeRow(AbstractMetaDescription* description, int row,
                            const QString& category);
    void evaluateCategoryModeRow(AbstractMetaDescription* description, int row);

    QString name;
    QHash<QString, int> categoryLabelRows;
    ViewMode mode = ViewAll;
    QGridLayout* grid = nullptr;
    bool manageCategoryVisibility = false;
    int visibleRowCount = 0;
    int unconditionalRowCount = 0;
};
