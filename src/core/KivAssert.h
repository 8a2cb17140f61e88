#pragma once
// Internal invariants. A broken one names the source file and line; in debug builds it goes to the
// assertion handler (by default: print and abort), in release builds it costs nothing. Tests install a
// handler that records the failure and returns, so the code after the assertion must stay sound.

#include <functional>

namespace kiv {

#ifdef NDEBUG
inline constexpr bool assertionsEnabled = false;
#else
inline constexpr bool assertionsEnabled = true;
#endif

using AssertHandler = std::function<void(const char* file, int line, const char* expression)>;

// Installs the handler and returns the one it replaces; an empty handler restores the default.
AssertHandler setAssertHandler(AssertHandler handler);

void assertionFailed(const char* file, int line, const char* expression);

} // namespace kiv

#ifdef NDEBUG
#define KIV_ASSERT(condition) ((void)0)
#define KIV_ASSERT_FAILED(what) ((void)0)
#else
#define KIV_ASSERT(condition) ((condition) ? (void)0 : ::kiv::assertionFailed(__FILE__, __LINE__, #condition))
#define KIV_ASSERT_FAILED(what) ::kiv::assertionFailed(__FILE__, __LINE__, what)
#endif
