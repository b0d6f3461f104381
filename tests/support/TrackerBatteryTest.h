#pragma once

#include "support/TrackerBattery.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

// The suite's side of the tracker battery: one row per scene of the given groups, each
// run through the tracker and held to the bounds. The groups are split over a few test
// programs, so that each stays short and they run side by side.
class TrackerBatteryTest : public QObject
{
    Q_OBJECT
public:
    explicit TrackerBatteryTest(const QStringList& groups);

private slots:
    void initTestCase();
    void followsTheAnimalInEveryScene_data();
    void followsTheAnimalInEveryScene();

private:
    QStringList groups;
    QTemporaryDir dir;
};
