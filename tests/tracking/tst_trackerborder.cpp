#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// The mouse at the picture's border: resting against the edge under a hand, a lid, a shadow or
// a shaking camera, or out over the edge for a moment or for seconds while something happens
// in the arena.
class TestTrackerBorder : public TrackerBatteryTest
{
public:
    TestTrackerBorder() : TrackerBatteryTest({"border"}) {}
};

TARVEX_TEST_MAIN(TestTrackerBorder)
