// A constant class member defined out of line.
struct Bounds {
    static const int most;
};
const int Bounds::most = 3;
const int* outOfLineMost() { return &Bounds::most; }
