#pragma once

#include <QBoxLayout>
#include <QList>
#include <QWidget>

// A horizontal or vertical run of child widgets packed at the start, with
// padding around the run and optional padding around each item.
class NStackPanel : public QWidget
{
    Q_OBJECT
public:
    explicit NStackPanel(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~NStackPanel() override;

    void add(QWidget* widget);
    NStackPanel& operator<<(QWidget* widget);
    QWidget* at(int index) const;
    int count() const { return int(items.size()); }
    // Takes the widget out without deleting it; the caller owns it afterwards.
    void remove(QWidget* widget);
    // Hides, unparents and deletes (later) every item.
    void clear();

    void setItemAlignment(QWidget* widget, Qt::Alignment alignment);
    void setItemAlignmentByIndex(int index, Qt::Alignment alignment);
    // Applies to the items present now; later items keep their own margins.
    void setItemPadding(int padding);
    void setItemPadding(int left, int top, int right, int bottom);
    void setPadding(int padding);
    void setPadding(int left, int top, int right, int bottom);
    void setSpacing(int spacing);
    void setOrientation(Qt::Orientation value);
    Qt::Orientation orientation() const { return currentOrientation; }
    QBoxLayout::Direction boxOrientation() const;
    QBoxLayout* innerLayout() const { return inner; }

private:
    void forget(QWidget* widget);

    Qt::Orientation currentOrientation;
    QBoxLayout* inner = nullptr;
    QBoxLayout* outer = nullptr;
    QList<QWidget*> items;
};
