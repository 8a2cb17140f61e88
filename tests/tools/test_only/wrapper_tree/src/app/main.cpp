/*
 * Starts one meter, which resets and then zeroes it, and exits with 0.
 */
#include "lib/Meter.h"

int main() {
    Meter meter;
    meter.start();
    return 0;
}
