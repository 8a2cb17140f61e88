/*
 * Checks a compiled tree against the definition its root Ident names, once that definition has
 * itself been checked against the one it names. check() loads and compiles the definition, then
 * checkChildren walks the file's items while checkRecord and checkField find the matching
 * description by name and go down with it. Findings go through report or reportItem into the
 * shared message buffer and on to the report function, whose nonzero answer ends the walk. A false
 * from the check methods therefore means "told to stop", not "error found": with a tolerant report
 * function a faulty file still yields true.
 */
#include "core/DefCheck.h"

#include "core/DefComp.h"
#include "core/TxtScanFile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int defaultReport(int level, void*, DefCheck*) {
    return level;
}

// Faults of a definition itself go to the standard output and are not reported.
void problem(int check, const char* text) {
    // Goes straight to the standard output, so the report function cannot stop the check here and
    // the message buffer keeps its earlier text. The callers carry on without the faulty part of
    // the definition.
    std::printf("%s(%d): PROBLEM: %s\n", "DefCheck.cpp", check, text);
    std::fflush(stdout);
}

// The file's Ident: a root field holding one string; null when there is none.
const char* identOf(const DefTree& tree) {
    DefHandle root = tree.getRoot();
    if (!root)
        return nullptr;
    DefHandle ident = tree.findField(root, "Ident");
    // The class counts, not just the text: Ident = "Base"; is accepted, while the bare word in
    // Ident = Base; is treated like a missing Ident.
    if (!DefTree::isField(ident) || !DefTree::isValue(ident) || tree.getValueType(ident) != DefClassString)
        return nullptr;
    return tree.getText(ident);
}

// The text of a string or identifier value; null for any other class.
const char* valueText(const DefTree& tree, DefHandle value) {
    switch (tree.getValueType(value)) {
    case DefClassString:
        return tree.getText(value);
    case DefClassIdent:
        return tree.getIdent(value);
    default:
        return nullptr;
    }
}

bool isNumeric(int32_t valueClass) {
    return valueClass == DefClassNumber || valueClass == DefClassInteger;
}

// Both classes come back as the same 32 bits, so an integer of -5 becomes 0xFFFFFFFB and
// outsideBounds has to cast it back. Callers must first make sure the value is numeric, because
// anything but DefClassNumber is read as an integer.
uint32_t numberOf(const DefTree& tree, DefHandle value) {
    int32_t number =
        tree.getValueType(value) == DefClassNumber ? tree.getNumber(value) : tree.getInteger(value);
    return static_cast<uint32_t>(number);
}

} // namespace

void DefCheck::setReportFunction(DefReportFunction function, void* context) {
    reportFunction = function;
    reportContext = context;
    message[0] = '\0';
}

// True tells the caller to stop, which is why the checks return the negated result. The text must
// already be in the message buffer, since the function is handed the checker and not the text.
bool DefCheck::sendReport(int level) {
    DefReportFunction function = reportFunction ? reportFunction : defaultReport;
    return function(level, reportContext, this) != 0;
}

bool DefCheck::report(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A longer text is cut to the 255 bytes that fit before the terminator.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return sendReport(level);
}

bool DefCheck::reportItem(int level, int line, const char* format, ...) {
    int used = std::snprintf(message, sizeof message, "Line %d: ", line);
    if (used < 0 || static_cast<size_t>(used) >= sizeof message)
        used = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message + used, sizeof message - static_cast<size_t>(used), format, args);
    va_end(args);
    return sendReport(level);
}

int DefCheck::check(const DefTree* file, const char* fileName, const char* folder) {
    if (!file || !fileName) {
        report(DefCheckGrave, "Incorrect call to DefCheck");
        return 0;
    }
    const char* ident = identOf(*file);
    if (!ident) {
        report(DefCheckGrave, "File %s not correct - Ident field not defined or bad", fileName);
        return 0;
    }

    std::string defName;
    // With folder "defs" and Ident "Base" the file opened is "defs/Base.def"; with a null or empty
    // folder it is "Base.def".
    if (folder && *folder) {
        defName = folder;
        if (defName.back() != '\\' && defName.back() != '/')
            defName += '/';
    }
    defName += ident;
    // The outermost check runs at nesting 0, so sixteen checks may be open at once and the
    // seventeenth is refused.
    if (nesting >= MaxDefinitionDepth) {
        report(DefCheckGrave, "Ident field in file %s is not correct", defName.c_str());
        return 0;
    }

    const std::string defFile = defName + ".def";
    TxtScanFile scan;
    if (scan.open(defFile.c_str()) != TxtReadOk) {
        report(DefCheckError, "Cannot open %s file", defFile.c_str());
        return 0;
    }
    DefComp def;
    // A null result means success. The error may point into the scanner's own text, so scan has to
    // live until the report has been made.
    if (const char* error = def.Compile(&scan)) {
        report(DefCheckError, "Compilation error %s", error);
        return 0;
    }
    // Tested even when the definition ends the chain and the recursion below, which would test it
    // too, is left out.
    if (!identOf(def)) {
        report(DefCheckGrave, "Ident field in file %s is not correct", defName.c_str());
        return 0;
    }

    // A definition that names itself ends the chain; any other is checked against its own first.
    const char* hit = std::strstr(fileName, ident);
    if (!hit || std::strlen(hit) != std::strlen(ident)) {
        // The definition is checked under its bare Ident, without folder or extension, so that the
        // comparison above can match one level down when it names itself. The count is taken back
        // before the result is looked at, which keeps it balanced for later calls when the chain
        // fails.
        ++nesting;
        int described = check(&def, ident, folder);
        --nesting;
        if (!described)
            return 0;
    }

    // Progress is a question too: a nonzero answer gives up with 0 although nothing is wrong.
    if (report(DefCheckProgress, "Checking syntax of %s file", fileName))
        return 0;
    if (!checkChildren(*file, file->getRoot(), def, def.getRoot()))
        return 0;
    if (report(DefCheckProgress, "Syntax of %s file OK", fileName))
        return 0;
    return 1;
}

bool DefCheck::checkChildren(const DefTree& file, DefHandle record, const DefTree& def, DefHandle defRecord) {
    // The walk follows the file's items and not the descriptions, so a described field that the
    // file leaves out is no error.
    int32_t count = file.getFieldCount(record);
    for (int32_t i = 0; i < count; ++i) {
        DefHandle item = file.getField(record, i);
        bool passed = DefTree::isRecord(item) ? checkRecord(file, item, def, defRecord)
                                              : checkField(file, item, def, defRecord);
        if (!passed)
            return false;
    }
    return true;
}

bool DefCheck::checkRecord(const DefTree& file, DefHandle record, const DefTree& def, DefHandle defRecord) {
    const char* name = file.getRecordName(record);
    DefHandle description = def.findField(defRecord, "Record");
    // "Record = ...;" says that the record descriptions of the root hold here as well.
    while (description && DefTree::isField(description)) {
        // The root is node 0, so zero index bits mean the search is already there. The jump to the
        // root is thus made once at most; without this test a root whose own Record is a field
        // would keep the loop going for ever.
        if ((defRecord & DefIndexMask) == 0) {
            problem(__LINE__, "Record = ... on Root level");
            return true;
        }
        defRecord = def.getRoot();
        description = def.findField(defRecord, "Record");
    }
    // Descriptions are tried in turn until one carries the record's name, and its contents then
    // describe the record's children. With no description at all the loop is skipped and the
    // record is reported as unknown.
    for (; description; description = def.getNextSame(description)) {
        if (DefTree::isRecord(description) &&
            std::strcmp(defGetText(def, description, "Name", ""), name) == 0)
            return checkChildren(file, record, def, description);
    }
    return !reportItem(DefCheckError, file.getLine(record), "Unknown record %s defined", name);
}

// What a field is checked against: the field where it stands in the file, and the type its description
// gives.
struct DefCheck::FieldCheck {
    // The trees are held by reference, so this must not outlive the checkField call that fills it.
    const DefTree& file;
    DefHandle field;
    int line;
    const DefTree& def;
    DefHandle type;
    std::string typeName;
    // Counts the type word as well: "Type = number 1 10;" gives 3, and the parameters start at
    // index 1.
    int32_t typeCount;
    int32_t valueCount;
};

namespace {

// The description of the field of that name among a record's descriptions; 0 when there is none.
DefHandle fieldDescription(const DefTree& def, DefHandle defRecord, const char* name) {
    for (DefHandle d = def.findField(defRecord, "Field"); d; d = def.getNextSame(d)) {
        if (DefTree::isRecord(d) && std::strcmp(defGetText(def, d, "Name", ""), name) == 0)
            return d;
    }
    return 0;
}

} // namespace

bool DefCheck::checkField(const DefTree& file, DefHandle field, const DefTree& def, DefHandle defRecord) {
    const char* name = file.getFieldName(field);
    const int line = file.getLine(field);
    const DefHandle description = fieldDescription(def, defRecord, name);
    if (!description)
        return !reportItem(DefCheckError, line, "Unknown field %s defined", name);

    DefHandle type = def.findField(description, "Type");
    // A description without a Type accepts whatever value the field has.
    if (!type)
        return true;
    if (DefTree::isRecord(type)) {
        problem(__LINE__, "this is record, so skip the checking");
        return true;
    }
    DefHandle typeValue = def.getValue(type, 0);
    if (def.getValueType(typeValue) != DefClassIdent) {
        problem(__LINE__, "not identifier of Type specifier");
        return true;
    }
    const FieldCheck c{file,
                       field,
                       line,
                       def,
                       type,
                       def.getIdent(typeValue),
                       def.getValueCount(type),
                       file.getValueCount(field)};
    const std::string& typeName = c.typeName;
    if (typeName == "ident" || typeName == "text" || typeName == "list" || typeName == "textlist")
        return checkWords(c);
    if (typeName == "number" || typeName == "hex" || typeName == "decimal")
        return checkNumber(c);
    // The unknown word stands in the definition, yet the line reported is that of the field in the
    // checked file.
    return !reportItem(DefCheckError, line, "wrong type specifier %s", typeName.c_str());
}

// Identifiers or texts, one or a list, each one of the type's values where it names any.
bool DefCheck::checkWords(const FieldCheck& c) {
    const std::string& typeName = c.typeName;
    const bool strings = typeName == "text" || typeName == "textlist";
    const int32_t expected = strings ? DefClassString : DefClassIdent;
    int32_t checked = c.valueCount;
    // The two list types take several values, ident and text just one. If the report lets the
    // surplus pass, the first value is still checked and the others are ignored.
    if ((typeName == "ident" || typeName == "text") && c.valueCount > 1) {
        if (reportItem(DefCheckError, c.line, "Only one value allowed for this field"))
            return false;
        checked = 1;
    }
    for (int32_t i = 0; i < checked; ++i) {
        DefHandle value = c.file.getValue(c.field, i);
        if (c.file.getValueType(value) != expected) {
            if (reportItem(DefCheckError, c.line, "Incorrect type of value (%s expected)", typeName.c_str()))
                return false;
            continue;
        }
        // Without parameters behind the type word any value will do; a textlist is not compared
        // even when its type has some.
        if (typeName == "textlist" || c.typeCount < 2)
            continue;
        const char* text = valueText(c.file, value);
        bool allowed = false;
        for (int32_t k = 1; k < c.typeCount && !allowed; ++k) {
            // Identifiers and strings both serve as allowed values whatever the field's own type;
            // a parameter of another class gives null and matches nothing.
            const char* candidate = valueText(c.def, c.def.getValue(c.type, k));
            allowed = candidate && std::strcmp(candidate, text) == 0;
        }
        if (!allowed && reportItem(DefCheckError, c.line, "Incorrect value of field %s", text))
            return false;
    }
    return true;
}

// One number of the type's kind, inside the bounds the type gives.
bool DefCheck::checkNumber(const FieldCheck& c) {
    const std::string& typeName = c.typeName;
    if (c.valueCount > 1 && reportItem(DefCheckError, c.line, "Only one value allowed for this field"))
        return false;
    DefHandle value = c.file.getValue(c.field, 0);
    const int32_t valueClass = c.file.getValueType(value);
    // "number" takes both classes, "hex" only DefClassNumber and "decimal" only DefClassInteger. A
    // value of the wrong class is not compared with the bounds, even when the report lets it pass.
    const bool accepted = (valueClass == DefClassInteger && typeName != "hex") ||
                          (valueClass == DefClassNumber && typeName != "decimal");
    if (!accepted)
        return !reportItem(DefCheckError, c.line, "Incorrect value (%s expected)", typeName.c_str());
    const uint32_t number = numberOf(c.file, value);
    if (outsideBounds(c, valueClass, number))
        return !reportItem(DefCheckGrave, c.line, "Value is out of range");
    return true;
}

bool DefCheck::outsideBounds(const FieldCheck& c, int32_t valueClass, uint32_t number) {
    bool outside = false;
    // Parameter 1 is the lower bound and parameter 2 the upper, both inclusive: with "number 1 10"
    // the values 1 and 10 pass, 0 and 11 do not. A lone parameter sets just the lower bound.
    for (int32_t k = 1; k <= 2 && k < c.typeCount; ++k) {
        DefHandle bound = c.def.getValue(c.type, k);
        if (!isNumeric(c.def.getValueType(bound))) {
            // A bound that is no number bounds nothing.
            problem(__LINE__, "Incorrect type of value (must be a number)");
            continue;
        }
        const uint32_t limit = numberOf(c.def, bound);
        const bool below = k == 1;
        // The class of the value decides how both sides are compared. Against a lower bound of 0
        // the integer -5 is outside, while a DefClassNumber with the same bits, 0xFFFFFFFB, is
        // compared unsigned and is not below it.
        if (valueClass == DefClassInteger) {
            int32_t signedNumber = static_cast<int32_t>(number);
            int32_t signedLimit = static_cast<int32_t>(limit);
            outside = outside || (below ? signedNumber < signedLimit : signedNumber > signedLimit);
        } else {
            outside = outside || (below ? number < limit : number > limit);
        }
    }
    return outside;
}
