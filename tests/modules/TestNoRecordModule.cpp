// A library that is not a module: it has no module record. Each time it is loaded it counts up
// KIV_NORECORD_LOADS, so a test can see how often a search opened it.

#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) int somethingElse() {
    return 1;
}

namespace {

const bool counted = [] {
    const char* before = std::getenv("KIV_NORECORD_LOADS");
    ::setenv("KIV_NORECORD_LOADS", std::to_string(before ? std::atoi(before) + 1 : 1).c_str(), 1);
    return true;
}();

} // namespace
