#pragma once

class Meter {
public:
    void start();
    // The program's own calls.
    void reset();
    // What only the seam below reaches, and what the program and the seam both reach.
    void calibrate();
    void zero();
    // A test seam: the tests drive the meter through it.
    void driveForTests();
};

// Another class's function of a name the test calls on an object whose class it does not write down.
class Dial {
public:
    void calibrate() {}
};
