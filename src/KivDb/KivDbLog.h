#pragma once
// Where the database library reports: the program log of the debugger or the converter's warning lines,
// whichever the program installs, and the assertion mechanism for calls that break the library's rules.
// The library never stops the program on either: the operation returns its failure code.

#include <functional>
#include <mutex>

// Level 2 carries plain messages (read, write, format and lookup failures), level 1 what is not implemented.
using KivDbLogSink = std::function<void(int level, const char* message, const char* file, int line)>;
using KivDbAssertSink = std::function<void(const char* expression, const char* file, int line)>;

// Install a sink and get the one it replaces. Without a log sink messages are dropped (no program log
// exists); without an assertion sink the expression goes to standard error.
KivDbLogSink setKivDbLogSink(KivDbLogSink sink);
KivDbAssertSink setKivDbAssertSink(KivDbAssertSink sink);

void kivDbLog(int level, const char* message, const char* file, int line);
// Reports a broken rule and gives false, so that the caller can return its failure code.
bool kivDbAssertFailed(const char* expression, const char* file, int line);

// The one process-wide lock of the library: opening, closing, mapping and every record read hold it.
std::recursive_mutex& kivDbLock();

#define KIVDB_LOG(level, message) kivDbLog((level), (message), __FILE__, __LINE__)
#define KIVDB_CHECK(expression) ((expression) ? true : kivDbAssertFailed(#expression, __FILE__, __LINE__))
