#pragma once

#include "core/connections/ConnectionHelper.h"
#include "widgets/properties/PropertyCategories.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class AbstractMetaDescription;
class BasePropertyView;
class QGridLayout;

// What the generated settings editors share: one grid row per property (header
// and editor chosen by the view factory), visibility rules, and managing the
// rows afterwards (show and hide, headers, reset buttons, enabling, focus).
class BasePropertyListWidget : public QWidget
{
    Q_OBJECT
public:
    struct PropertyWidgetInfo
    {
        QString name;
        QWidget* header = nullptr;
        BasePropertyView* editor = nullptr;
        int row = 0;
    };

    explicit BasePropertyListWidget(QWidget* parent = nullptr);
    ~BasePropertyListWidget() override;

    PropertyWidgetInfo getWidgetInfo(int index) const;
    PropertyWidgetInfo getWidgetInfo(QString name) const;
    int rowCount() const { return int(rows.size()); }

    void showItems(QList<QString> names, bool visible);
    void hideItems(QList<QString> names);
    void showHeaders(bool visible);
    void showDefaultButtons(bool visible);
    virtual void setEditorsEnabled(bool enabled);
    // See BasePropertyView::setReadOnly.
    void setEditorsReadOnly(bool readOnly);

    void setAutoFocus(bool value) { autoFocus = value; }
    void setFocusAt(int index);
    void setFocusAt(QString name);
    void setFocusAt(PropertyWidgetInfo info);
    void setFocusAtFirst();

protected:
    // The factory's choice for a description: the view (parent: this widget) and
    // the grid columns it spans (1 or 2).
    BasePropertyView* getPropertyView(AbstractMetaDescription* description, int& columnSpan);
    // Whether the named property's current value meets the expression of one
    // "VisibleBound" condition; a property the index does not hold meets it.
    bool checkVisibility(QString name, QString expression) const;
    int addPropertyToLayout(AbstractMetaDescription* description, QGridLayout* layout);
    void reorderTabOrder();
    int rowIndexOf(const QString& name) const;
    void showEvent(QShowEvent* event) override;

    QGridLayout* outerLayout = nullptr;
    QList<PropertyWidgetInfo> rows;
    ConnectionHelper connections;
    std::unique_ptr<PropertyCategories> categories;
    bool autoFocus = true;
};
