// A library that is not a module: it has no module record.

extern "C" __attribute__((visibility("default"))) int somethingElse() {
    return 1;
}
