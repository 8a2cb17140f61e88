// The same member defined inline in its class, with another value.
struct Bounds {
    static inline const int most = 4;
};
const int* inlineMost() { return &Bounds::most; }
