#pragma once
// Readable C++ text for names mangled by the Borland C++ scheme (names that start with '@').

#include <cstddef>

enum UnmangleKind : int {
    UnmangleNotMangled = 0,
    UnmangleFunction = 1,
    UnmangleConstructor = 2,
    UnmangleDestructor = 3,
    UnmangleOperator = 4,
    UnmangleConversion = 5,
    UnmangleData = 6,
    UnmangleThunk = 7
};

// Every output is optional (null) and always receives a NUL-terminated text within its size; a name
// that cannot be decoded whole ends in "...". The qualifier output takes the components before the
// base name, the base-name output the base name, the main output both joined by "::" and, with
// withArguments, the argument list and trailing qualifiers.
int Unmangle(const char* name, char* output, std::size_t outputSize, char* qualifier = nullptr,
             std::size_t qualifierSize = 0, char* baseName = nullptr, std::size_t baseNameSize = 0,
             bool withArguments = false);
