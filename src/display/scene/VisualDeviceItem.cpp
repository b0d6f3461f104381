/*
 * Moves an item with signals blocked during the x change, leaving y's to notify.
 */
#include "display/scene/VisualDeviceItem.h"

VisualDeviceItem::VisualDeviceItem() : NTSettings(QString(), false, nullptr, XML)
{
}

void VisualDeviceItem::setPosition(double x, double y)
{
    const bool wasBlocked = blockSignals(true);
    setx(x);
    blockSignals(wasBlocked);
    sety(y);
}
