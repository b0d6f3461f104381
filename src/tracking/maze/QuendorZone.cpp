/*
 * Stores a zone's name, outline and colour, moved from by-value arguments.
 */
#include "tracking/maze/QuendorZone.h"

QuendorZone::QuendorZone(QString name, QColor color, QPolygonF polygon, QObject* parent)
    : QObject(parent), name(std::move(name)), polygon(std::move(polygon)), color(std::move(color))
{
}
