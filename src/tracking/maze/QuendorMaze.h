#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

class QuendorZone;

// The ordered zones of a maze. A zone's position in the list is the zone index
// that point records store and the statistics add up.
class QuendorMaze : public QObject
{
    Q_OBJECT
public:
    explicit QuendorMaze(QObject* parent = nullptr);

    // The cage cut into four quadrants: TopLeft, TopRight, BottomLeft, BottomRight.
    static QuendorMaze* Quadrants(QObject* parent = nullptr);
    static QString QuadrantsTitle();

    QString title() const { return mazeTitle; }
    // The title in the user's language.
    QString displayTitle() const;
    void setTitle(const QString& value) { mazeTitle = value; }
    const QList<QuendorZone*>& zones() const { return zoneList; }
    // The maze does not take the zone over.
    void addZone(QuendorZone* zone);
    // The first zone whose polygon holds the frame-relative point (odd-even rule).
    QuendorZone* zoneAt(QPointF point) const;
    // The zone's index, -1 for null or a zone of another maze.
    int indexOf(QuendorZone* zone) const;

private:
    QString mazeTitle;
    QList<QuendorZone*> zoneList;
};
