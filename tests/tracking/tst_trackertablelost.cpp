#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// The table of a mouse put in by a hand (tst_trackertable) with one frame in three lost, as a
// loaded computer loses them.
class TestTrackerTableLost : public TrackerBatteryTest
{
public:
    TestTrackerTableLost() : TrackerBatteryTest({"tablelost"}) {}
};

TARVEX_TEST_MAIN(TestTrackerTableLost)
