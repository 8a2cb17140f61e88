/*
 * Turns the texts that describe a processor into settings, by table lookup and number parsing. A
 * family text is matched mostly by substring and the first matching row wins, with one group of
 * names settled before the general table; a text that matches nothing keeps the defaults. Memory
 * kinds map to address-space numbers, and trace clocks of several value types are brought to text
 * so that one parser checks their range.
 */
#include "KivManager/KivTargetFamily.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "KivManager/KivTargetUtil.h"

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// For example, "C54x" gives target model 10, DSP model 5 and "+2;SP", while "C50" gives 2, 1 and
// "+2;AR0".
KivCpuFamily c50Family(std::string_view target) {
    KivCpuFamily family;
    family.targetModel = contains(target, "C54x") ? 10 : 2;
    family.unwinder = "KivStackFrameC50";
    struct Row {
        const char* part;
        std::int32_t model;
        const char* stackPointer;
    };
    static constexpr Row rows[] = {{"C50", 1, "+2;AR0"},
                                   {"C5x", 4, "+2;AR0"},
                                   {"C54x", 5, "+2;SP"},
                                   {"C2x", 3, "+2;AR0"},
                                   {"C28x", 6, "+2;SP"}};
    family.stackPointer = "+2;AR0";
    // This name contains none of the row texts, so it is compared whole and keeps the
    // stack-pointer rule set above.
    if (target == "2xlp") {
        family.dspModel = 2;
        return family;
    }
    for (const Row& row : rows) {
        if (contains(target, row.part)) {
            family.dspModel = row.model;
            family.stackPointer = row.stackPointer;
            break;
        }
    }
    return family;
}

} // namespace

KivCpuFamily cpuFamilyOf(std::string_view target) {
    KivCpuFamily family;
    if (target == "Z8")
        family.traceChunks = "chunk=32";
    // These names must return here, since the table below has no row for them.
    if (target == "2xlp" || contains(target, "C50") || contains(target, "C5x") || contains(target, "C54x") ||
        contains(target, "C28x") || contains(target, "C2x")) {
        KivCpuFamily c50 = c50Family(target);
        c50.traceChunks = family.traceChunks;
        return c50;
    }
    struct Row {
        const char* part;
        std::int32_t model;
        const char* unwinder;
        const char* stackPointer;
    };
    static constexpr Row rows[] = {
        {"C3x", 8, "KivStackFrameC3x", "+4;SP"},
        {"CR32", 3, "KivStackFrameCR32", "+4;SP,ISP"},
        {"CR16", 4, "KivStackFrameCR16", "+2;SP,ISP"},
        {"TOLK186", 1, "KivStackFrame186", "+2;CS:IP"},
        {"Tricore", 7, "KivStackFrameTricore", "-4;A10"},
        {"C166", 14, "KivStackFrameC166", "-2;R0"},
        {"ARM", 11, "KivStackFrameARM", "*-4;SP"},
        {"Z8", 13, "KivStackFrameZ8", "-1;SP"},
        // Our Cortex family is an ARM core under its own name: without this its int would be 16 bits.
        {"Cortex", 11, "KivStackFrameARM", "*-4;SP"}};
    for (const Row& row : rows) {
        if (contains(target, row.part)) {
            family.targetModel = row.model;
            family.unwinder = row.unwinder;
            family.stackPointer = row.stackPointer;
            // Only the TOLK186 row has model 1.
            family.segmented = row.model == 1;
            break;
        }
    }
    // Tested apart from the rows, so it holds even when a name that also contains "ARM" matched
    // that row first.
    family.thumbOnly = contains(target, "Cortex");
    return family;
}

std::uint32_t memoryKindSpace(std::string_view kind) {
    struct Row {
        const char* kind;
        std::uint32_t space;
    };
    static constexpr Row rows[] = {
        {"IO", 1},      {"Reg", 2},     {"Sfr", 3},     {"Code", 5},    {"Data", 6},    {"Stack", 7},
        {"XData", 8},   {"IData", 9},   {"SCode", 10},  {"SData", 11},  {"SIO", 12},    {"ACode1", 13},
        {"ACode2", 14}, {"ACode3", 15}, {"ACode4", 16}, {"AData1", 17}, {"AData2", 18}, {"AData3", 19},
        {"AData4", 20}, {"AIO1", 21},   {"AIO2", 22},   {"AIO3", 23},   {"AIO4", 24}};
    // strcasecmp needs a terminated string, which a string_view does not promise.
    const std::string text(kind);
    for (const Row& row : rows)
        if (strcasecmp(text.c_str(), row.kind) == 0)
            return row.space;
    return 0;
}

std::optional<std::uint32_t> traceClockKHz(const char* text) {
    float megahertz = 0;
    // The negated comparison also rejects NaN, which sscanf can read. The upper limit keeps the
    // result within 32 bits: 4.0e6 MHz is 4,000,000,000 kHz, below 4,294,967,295. Text after the
    // number is ignored.
    if (text == nullptr || std::sscanf(text, "%f", &megahertz) != 1 || !(megahertz >= 0) ||
        megahertz > 4.0e6F)
        return std::nullopt;
    // "12.5" becomes 12500, and "0.0005" is cut to 0.
    return static_cast<std::uint32_t>(static_cast<double>(megahertz) * 1000.0);
}

std::optional<std::uint32_t> traceClockKHz(const DefTree& trace) {
    const DefHandle field = trace.findField(trace.getRoot(), "TraceClockMHz");
    if (!DefTree::isField(field) || !DefTree::isValue(field))
        return std::nullopt;
    switch (trace.getValueType(field)) {
    case DefClassIdent:
        return traceClockKHz(trace.getIdent(field));
    case DefClassString:
        return traceClockKHz(trace.getText(field));
    case DefClassNumber:
        return traceClockKHz(std::to_string(trace.getNumber(field)).c_str());
    case DefClassInteger:
        return traceClockKHz(std::to_string(trace.getInteger(field)).c_str());
    case DefClassReal: {
        // Nine significant digits are enough to bring any float back unchanged through the text.
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", trace.getReal(field));
        return traceClockKHz(text);
    }
    default:
        return std::nullopt;
    }
}

std::uint32_t memorySpaceOf(const DefTree* cpu, const std::string& memoryName) {
    std::uint32_t space = 0;
    if (cpu == nullptr)
        return space;
    defForEachRecord(*cpu, cpu->getRoot(), "Memory", [&](DefHandle record) {
        // True goes on to the next record and false stops, so the first memory of that name
        // decides, even when its kind is unknown and gives 0.
        if (memoryName != defGetName(*cpu, record, "_"))
            return true;
        space = memoryKindSpace(defGetText(*cpu, record, "Kind", ""));
        return false;
    });
    return space;
}
