#pragma once
// Events for the virtual I/O channels, reached through small integer handles that travel in 32-bit
// fields; a negative handle means none. Named events are shared with other processes.

#include <cstdint>

constexpr int osEventInitiallySet = 1;
constexpr int osEventManualReset = 2;

// Creates (or opens, when a named one exists) an event; the handle or -1. An event asked for not-set is
// reset once, so an existing one opened this way starts clear as well.
std::int32_t osCreateEvent(int flags, const char* name);
// A negative handle comes back unchanged; else 0 after closing it, 1 when it was not open.
std::int32_t osCloseHandle(std::int32_t handle);
// -1 for a negative (or unknown) handle, 0 when the wait timed out, 1 when the event was set. A negative
// time-out waits without limit.
int osWaitEvent(std::int32_t handle, std::int32_t timeoutMs);
// -1 for a negative handle, 0 on success, 1 when the handle is not open.
int osSetEvent(std::int32_t handle);
int osResetEvent(std::int32_t handle);
