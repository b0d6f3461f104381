#include "support/TestMain.h"
#include "support/TrackerBatteryTest.h"

// A mouse seen going its way, walking or running, that then rests long under a lid or on a
// shimmering wet patch, or hides while a thing of its size is slid across the arena; every
// frame given or one in 2-4 lost. The page says nothing of the mouse itself, and says so
// when it follows the slid thing.
class TestTrackerSeen : public TrackerBatteryTest
{
public:
    TestTrackerSeen() : TrackerBatteryTest({"seen"}) {}
};

TARVEX_TEST_MAIN(TestTrackerSeen)
