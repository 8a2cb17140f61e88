#pragma once
// The converter calls a scanner library through plain C names: no exception may leave them, so each
// export runs its work through one of these and hands back the library's own failure instead.

#include <new>

namespace scanner {

// The work's result text (null for success); with noMemory when memory ran out, and failed for any
// other exception.
template <typename Work>
const char* guardedConvert(const char* noMemory, const char* failed, Work work) noexcept {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return noMemory;
    } catch (...) {
        return failed;
    }
}

// The work's answer, or `otherwise` when it throws.
template <typename Result, typename Work> Result guardedCall(Result otherwise, Work work) noexcept {
    try {
        return work();
    } catch (...) {
        return otherwise;
    }
}

} // namespace scanner
