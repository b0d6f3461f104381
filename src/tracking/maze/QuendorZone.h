#pragma once

#include <QColor>
#include <QObject>
#include <QPolygonF>
#include <QString>

// One zone of a maze, outlined in frame-relative coordinates (x and y as fractions
// of the frame's width and height, 0..1).
class QuendorZone : public QObject
{
    Q_OBJECT
public:
    QuendorZone(QString name, QColor color, QPolygonF polygon, QObject* parent = nullptr);

    QString name;
    QPolygonF polygon;
    QColor color;
};
