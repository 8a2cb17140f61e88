/*
 * Both start() and driveForTests() end in zero(); start() resets first, driveForTests() calibrates
 * first.
 */
#include "lib/Meter.h"

void Meter::start() {
    reset();
    zero();
}

void Meter::reset() {}
void Meter::calibrate() {}
void Meter::zero() {}

void Meter::driveForTests() {
    calibrate();
    zero();
}
