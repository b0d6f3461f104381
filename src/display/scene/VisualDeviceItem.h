#pragma once

#include "core/settings/NTSettings.h"

#include <QString>

// One device placed on a scene: the centre of its tile as fractions of the scene
// rectangle (0 the left or top edge, 1 the right or bottom edge), the device it stands
// for by exact name, and a free subtitle. Saved only as part of its scene.
class VisualDeviceItem : public NTSettings
{
    Q_OBJECT

    NT_NUMBER(double, x, 0, -100, 100, 0.01)
    NT_NUMBER(double, y, 0, -100, 100, 0.01)
    NT_SETTING(QString, Title, "")
    NT_SETTING(QString, Desc, "")

public:
    // Given to the item of a device that was not placed yet.
    static constexpr double Unplaced = -1;

    VisualDeviceItem();

    // A tile is placed once either coordinate is above 0.
    bool isPlaced() const { return getx() > 0 || gety() > 0; }
    // x is stored silently, y as its setter does: a move notifies at most once.
    void setPosition(double x, double y);
};
