#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// A mouse put in by a hand, at every pace from still to running, straight off or after a sit,
// into an empty arena, beside an object the hand set down and left before, or after something
// else ran out of the picture: followed from when the hand is gone.
class TestTrackerTable : public TrackerBatteryTest
{
public:
    TestTrackerTable() : TrackerBatteryTest({"table"}) {}
};

TARVEX_TEST_MAIN(TestTrackerTable)
