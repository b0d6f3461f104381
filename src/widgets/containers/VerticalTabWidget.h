#pragma once

#include <QTabBar>
#include <QTabWidget>

// A tab bar for tabs on the left side whose labels still read horizontally.
class VerticalTabBar : public QTabBar
{
    Q_OBJECT
public:
    VerticalTabBar();

    QSize tabSizeHint(int index) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A tab widget with its tabs on the left, labels horizontal.
class VerticalTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit VerticalTabWidget(QWidget* parent = nullptr);
};
