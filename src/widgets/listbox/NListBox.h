#pragma once

#include "core/connections/ConnectionHelper.h"
#include "core/connections/ObservableCollection.h"
#include "widgets/listbox/ContextableWidget.h"

#include <QColor>
#include <QList>
#include <QPointer>

class ClickableWidget;
class QGridLayout;
class QLabel;
class QScrollArea;

// Shows the objects of an ObservableCollection as a scrolling column or row of item
// widgets with single selection. A delegate makes the widget of every object (a handler of
// itemCreateDelegate connected directly, or a subclass); each is wrapped in a
// ClickableWidget for clicks and highlighting, and the list is rebuilt whenever the
// collection's count changes.
class NListBox : public ContextableWidget
{
    Q_OBJECT
    Q_PROPERTY(ObservableCollection* items READ getItems WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QObject* SelectedItem READ getSelectedItem WRITE setSelectedItem
                   NOTIFY changedSelectedItem)
    Q_PROPERTY(int SelectedIndex READ getSelectedIndex WRITE setSelectedIndex
                   NOTIFY changedSelectedIndex)
    Q_PROPERTY(Qt::Orientation Orientation READ getOrientation WRITE setOrientation
                   NOTIFY changedOrientation)
public:
    explicit NListBox(QWidget* parent = nullptr);

    // Not owned; the one made at construction belongs to the list box.
    void setItems(ObservableCollection* collection);
    ObservableCollection* getItems() const { return items; }
    int count() const;
    QObject* at(int index) const;
    void clear();

    void setSelectedIndex(int index);
    int getSelectedIndex() const { return selectedIndex; }
    void setSelectedItem(QObject* item);
    QObject* getSelectedItem() const;
    void setOrientation(Qt::Orientation value);
    Qt::Orientation getOrientation() const { return orientation; }

    void setEmptyListText(QString text);
    void setBackgroundAndBorder(QColor background, unsigned char borderWidth, QColor borderColor);
    void setBackground(QColor background);
    void setTransparentBackground();

    // The wrapper of the item at index; null for a null item or an index outside the list.
    ClickableWidget* wrapperAt(int index) const;
    QLabel* emptyListLabel() const { return emptyLabel; }
    QScrollArea* scrollArea() const { return scroll; }

public slots:
    void rebuild();

signals:
    void itemsChanged(ObservableCollection* value);
    void internalRebuildStart();
    void internalRebuildEnd();
    void changedSelectedItem(QObject* value);
    void selectedItemDoubleClicked(QObject* value);
    void anythingSelected(bool selected);
    void changedSelectedIndex(int value);
    void changedOrientation(Qt::Orientation value);
    // The handler returns the new widget of the object; connect it directly.
    QWidget* itemCreateDelegate(QObject* data);

protected slots:
    void itemClicked(int clicks);
    void onItemsCountChanged(int count);

protected:
    void onContextChanged() override;
    virtual QWidget* createItemWidget(QObject* data);

private:
    void highlightOnly(ClickableWidget* wrapper);

    QLabel* emptyLabel = nullptr;
    QPointer<ObservableCollection> items;
    // One entry per collection index, null where the collection holds a null object, so
    // wrapper and collection indexes agree.
    QList<ClickableWidget*> wrappers;
    QScrollArea* scroll = nullptr;
    QGridLayout* innerGrid = nullptr;
    QWidget* filler = nullptr;
    int selectedIndex = -1;
    Qt::Orientation orientation = Qt::Vertical;
    ConnectionHelper connections;
};
