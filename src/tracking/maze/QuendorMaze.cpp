/*
 * Builds a maze of four half-size squares that tile the unit frame, and finds the zone under a
 * point. Quadrants appends them in index order 0 to 3; zoneAt and indexOf search that same list
 * from the front. Titles keep their stored form until displayTitle looks up a translation.
 */
#include "tracking/maze/QuendorMaze.h"

#include "tracking/maze/QuendorZone.h"

#include <QCoreApplication>

namespace {

QPolygonF square(double left, double top)
{
    // The first corner is repeated to close the outline: square(0.5, 0) spans (0.5, 0) to (1,
    // 0.5).
    return QPolygonF({QPointF(left, top), QPointF(left + 0.5, top),
                      QPointF(left + 0.5, top + 0.5), QPointF(left, top + 0.5),
                      QPointF(left, top)});
}

}

QuendorMaze::QuendorMaze(QObject* parent) : QObject(parent)
{
}

namespace {

// Stored as it stands in the experiment files; translated only where it is shown.
const char* const QuadrantsName = QT_TRANSLATE_NOOP("QuendorMaze", "Клетка 2x2");

}

QString QuendorMaze::QuadrantsTitle()
{
    return QString::fromUtf8(QuadrantsName);
}

QString QuendorMaze::displayTitle() const
{
    // A title that has no translation comes back unchanged.
    return QCoreApplication::translate("QuendorMaze", mazeTitle.toUtf8().constData());
}

QuendorMaze* QuendorMaze::Quadrants(QObject* parent)
{
    auto* maze = new QuendorMaze(parent);
    maze->setTitle(QuadrantsTitle());
    // The maze's own zones go with it.
    maze->addZone(
        new QuendorZone(QStringLiteral("TopLeft"), QColor(Qt::green), square(0, 0), maze));
    maze->addZone(
        new QuendorZone(QStringLiteral("TopRight"), QColor(Qt::blue), square(0.5, 0), maze));
    maze->addZone(new QuendorZone(QStringLiteral("BottomLeft"), QColor(Qt::darkMagenta),
                                  square(0, 0.5), maze));
    maze->addZone(new QuendorZone(QStringLiteral("BottomRight"), QColor(Qt::darkYellow),
                                  square(0.5, 0.5), maze));
    return maze;
}

void QuendorMaze::addZone(QuendorZone* zone)
{
    // Null is dropped and takes up no index.
    if (zone)
        zoneList.append(zone);
}

QuendorZone* QuendorMaze::zoneAt(QPointF point) const
{
    for (QuendorZone* zone : zoneList) {
        if (zone->polygon.containsPoint(point, Qt::OddEvenFill))
            return zone;
    }
    // Outside all outlines, as at (1.2, 0.5).
    return nullptr;
}

int QuendorMaze::indexOf(QuendorZone* zone) const
{
    return zone ? int(zoneList.indexOf(zone)) : -1;
}
