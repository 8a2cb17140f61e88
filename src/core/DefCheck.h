#pragma once
// Checks a compiled definition file against the definition that its root field "Ident" names: which
// records and fields may appear, the type of each field and its allowed values or range.

#include "core/DefTree.h"

#include <cstdarg>

class DefCheck;

// Called with the level, the context and the checker, whose message buffer holds the text. Returns
// nonzero to stop the check, 0 to let it go on.
using DefReportFunction = int (*)(int level, void* context, DefCheck* checker);

enum DefCheckLevel : int {
    DefCheckProgress = 0, // "Checking syntax of %s file", "Syntax of %s file OK"
    DefCheckError = 1,    // an error in a file
    DefCheckGrave = 2     // no usable Ident, a value out of range
};

class DefCheck {
public:
    // Definitions that name further definitions are followed this deep; a ring of definitions that
    // name each other would otherwise never end.
    static constexpr int MaxDefinitionDepth = 16;

    char message[256] = {};

    DefCheck() = default;

    // Null selects the default, which returns the level: progress goes on, every error stops.
    void setReportFunction(DefReportFunction function, void* context);
    // 1 when the file is correct (or the report let every problem pass), 0 when it is not.
    int check(const DefTree* file, const char* fileName, const char* folder);
    const char* getMessage() const { return message; }

private:
    struct FieldCheck;

    DefReportFunction reportFunction = nullptr;
    void* reportContext = nullptr;
    int nesting = 0;

    bool report(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool reportItem(int level, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool sendReport(int level);
    bool checkChildren(const DefTree& file, DefHandle record, const DefTree& def, DefHandle defRecord);
    bool checkRecord(const DefTree& file, DefHandle record, const DefTree& def, DefHandle defRecord);
    bool checkField(const DefTree& file, DefHandle field, const DefTree& def, DefHandle defRecord);
    bool checkWords(const FieldCheck& check);
    bool checkNumber(const FieldCheck& check);
    static bool outsideBounds(const FieldCheck& check, int32_t valueClass, uint32_t number);
};
