// The inline definitions a second time, as a header would put them into every file that includes it.
inline int limit = 2;
int* inlineLimitAgain() { return &limit; }

struct Bounds {
    static inline const int most = 4;
};
const int* inlineMostAgain() { return &Bounds::most; }

// A function's static variable, which the compiler emits like an inline variable.
inline int& counter() {
    static int count = 0;
    return count;
}
int bumpAgain() { return ++counter(); }
