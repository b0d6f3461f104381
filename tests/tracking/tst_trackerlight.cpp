#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// Light that changes over a part of the floor, in rolling bands or as someone walks past,
// and sheens that change in place at any pace.
class TestTrackerLight : public TrackerBatteryTest
{
public:
    TestTrackerLight() : TrackerBatteryTest({"light", "flicker"}) {}
};

TARVEX_TEST_MAIN(TestTrackerLight)
