#pragma once

#include <QMenu>
#include <QPoint>

class ECGGraphic;
class GeneralDataGraphic;
class GeneralDataProvider;

// The right-click menu of the ECG graphic for one click: the time, sample and channel values
// at the clicked point, then either the moves and the deletion of the R peak there, or the
// addition of a new one. It keeps nothing beyond its actions.
class GraphicMenu : public QMenu
{
    Q_OBJECT
public:
    GraphicMenu(QPoint pos, GeneralDataProvider* provider, GeneralDataGraphic* graph,
                ECGGraphic* owner);

private:
    void addMoveActions(QMenu* moves, qint64 marker);
};
