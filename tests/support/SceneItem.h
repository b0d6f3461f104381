#pragma once

// A scene item made in one call, as a scene file would hold it. Header-only, so only
// tests that link the display library pull it in.

#include "display/scene/VisualDeviceItem.h"

#include <QString>

inline VisualDeviceItem* sceneItem(const QString& title, double x, double y,
                                   const QString& desc = QString())
{
    auto* made = new VisualDeviceItem();
    made->setTitle(title);
    made->setx(x);
    made->sety(y);
    made->setDesc(desc);
    return made;
}
