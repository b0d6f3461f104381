#pragma once

#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QScrollArea;

// A row of widgets that may be wider than its space: it scrolls sideways, and two small
// chevron buttons at its right end, shown only while the row does not fit, scroll it in
// steps (holding a button keeps scrolling).
class ScrollableHBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ScrollStep = 50;

    explicit ScrollableHBox(QWidget* parent = nullptr);

    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    // Nothing for a factor of 0 or less.
    void addStretch(int stretch);

    QPushButton* leftScrollButton() const { return leftButton; }
    QPushButton* rightScrollButton() const { return rightButton; }
    QScrollArea* area() const { return scrollArea; }
    QHBoxLayout* rowLayout() const { return row; }

public slots:
    void updateButtons();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showWholeItems();
    // Once more after the row's layout has placed its widgets.
    void showWholeItemsLater();

    QPushButton* leftButton = nullptr;
    QPushButton* rightButton = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* content = nullptr;
    QHBoxLayout* row = nullptr;
    bool wholeItemsPending = false;
};
