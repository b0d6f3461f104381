/*
 * Lays overlays over one another in a grid without margins and forwards the picture's placement to
 * them.
 */
#include "tracking/playback/WidgetWithOverlays.h"

#include "tracking/playback/VideoOverlayWidget.h"

#include <QGridLayout>

WidgetWithOverlays::WidgetWithOverlays(QWidget* parent) : QWidget(parent)
{
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
}

void WidgetWithOverlays::addOverlay(QWidget* overlay)
{
    if (!overlay)
        return;
    grid->addWidget(overlay, 0, 0);
    overlay->raise();
    overlayList.append(overlay);
}

void WidgetWithOverlays::setPlacement(float scale, int left, int top)
{
    // The list takes plain widgets as well; the cast gives null for those and they are passed
    // over.
    for (QWidget* overlay : std::as_const(overlayList))
        if (auto* video = qobject_cast<VideoOverlayWidget*>(overlay))
            video->setPlacement(scale, left, top);
}
