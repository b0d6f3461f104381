#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;

// Stacks overlays in one grid cell, the one added last on top, and passes them
// where the video picture lies.
class WidgetWithOverlays : public QWidget
{
    Q_OBJECT
public:
    explicit WidgetWithOverlays(QWidget* parent = nullptr);

    void addOverlay(QWidget* overlay);
    // Every video overlay gets the picture's scale and offset.
    void setPlacement(float scale, int left, int top);

    const QList<QWidget*>& overlays() const { return overlayList; }

private:
    QGridLayout* grid = nullptr;
    QList<QWidget*> overlayList;
};
