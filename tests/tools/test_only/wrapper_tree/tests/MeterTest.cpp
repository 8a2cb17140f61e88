/*
 * Drives a meter through its seam, then resets it directly and calibrates what someDial() returns.
 */
#include "lib/Meter.h"

TEST(MeterTest, Drives) {
    Meter meter;
    meter.driveForTests();
    meter.reset();
    someDial().calibrate();
}
