// A library for the loader's tests: one export, and one function that is built but not exported.

extern "C" __attribute__((visibility("default"))) int probeAnswer() {
    return 42;
}
extern "C" __attribute__((visibility("default"))) int probeHidden() {
    return 7;
}
