#pragma once
// Modules as the TASKING tool chains write them, built from IEEE-695 records for the tests.

#include "Ieee695Builder.h"

#include <array>
#include <string>

// A module for the processor with the parts given by their ASW position: 2 segment, 3 external,
// 4 debug, 5 data, 6 trailer; the AD extension, environment and module end parts are always there.
inline std::string taskingModule(const std::string& processor, std::array<std::string, 8> parts = {}) {
    Ieee695Builder ad;
    ad.NN(1, "prog").ATN(1, 0, 37, {1, 2}).ATN(1, 0, 38, {1});
    Ieee695Builder environment;
    environment.NN(50, "env").ATN(50, 0, 52, {0});
    if (parts[0].empty())
        parts[0] = ad.str();
    if (parts[1].empty())
        parts[1] = environment.str();
    parts[7] = Ieee695Builder().ME().str();
    return Ieee695Builder::module(parts, "prog", processor);
}

// One public name with its ATI attribute definition and, when given, its memory id.
inline Ieee695Builder& publicName(Ieee695Builder& b, uint32_t index, const std::string& name, uint32_t value,
                                  uint32_t definition = 19, int memoryId = -1, uint32_t type = 16) {
    b.NI(index, name);
    if (memoryId >= 0)
        b.ATI(index, {type, definition, static_cast<uint32_t>(memoryId)});
    else
        b.ATI(index, {type, definition});
    return b.ASI(index, value);
}

// The TASKING type notation: an NN naming the type and the head of its TY record; the description
// follows as numbers (code letters are numbers below 0x80) and names.
inline Ieee695Builder& tkType(Ieee695Builder& b, uint32_t index, const std::string& name) {
    return b.NN(index, name).byte(0xF2).number(index).byte(0xCE).number(index);
}

// A variable of a scope block: its NN and ATN with the attribute's values.
inline Ieee695Builder& tkVariable(Ieee695Builder& b, uint32_t index, const std::string& name, uint32_t type,
                                  uint32_t attribute, std::initializer_list<uint32_t> values = {}) {
    return b.NN(index, name).ATN(index, type, attribute, values);
}

// A lifetime record of the variable just written: where it begins (class without bit 3) or ends (with).
inline Ieee695Builder& tkLifetime(Ieee695Builder& b, uint32_t index, uint32_t pc, uint32_t storageClass,
                                  uint32_t address) {
    return b.ATN(index, 0, 63, {70, 3}).ASN(index, pc).ASN(index, storageClass).ASN(index, address);
}

// A line record of a line block.
inline Ieee695Builder& tkLine(Ieee695Builder& b, uint32_t index, uint32_t line, uint32_t address) {
    return b.ATN(index, 0, 7, {line, 0}).ASN(index, address);
}

// A stack-pointer adjustment of a line block, with a stack type when one is given.
inline Ieee695Builder& tkStackAdjust(Ieee695Builder& b, uint32_t index, uint32_t pc, uint32_t adjust,
                                     int stackType = -1) {
    b.ATN(index, 0, 64, {51, stackType < 0 ? 2u : 3u}).ASN(index, pc).ASN(index, adjust);
    return stackType < 0 ? b : b.ASN(index, static_cast<uint32_t>(stackType));
}

// A function (BB4, global) or static function or nested block (BB6) head: name, stack size, type, start.
inline Ieee695Builder& tkBlock(Ieee695Builder& b, uint8_t kind, const std::string& name, uint32_t start,
                               uint32_t type = 0, uint32_t stack = 0) {
    return b.BB(kind, 0).name(name).numbers({stack, type, start});
}
inline Ieee695Builder& tkBlockEnd(Ieee695Builder& b, uint32_t end) {
    return b.BE().number(end);
}

// The debug part of a small C program: a self-referring structure with bitfields, an enumeration, a
// function type and an array in its types block; main with a stack frame, locals that live in registers
// over ranges and a nested block in its scope block; lines and stack adjustments in its line block.
inline std::string taskingDebugPart() {
    Ieee695Builder d;
    d.BB(1, 0).name("main.c");
    tkType(d, 300, "node").numbers({'S', 8});
    d.name("next").numbers({'P', 300, 0});
    d.name("flags").numbers({'g', 0, 3, 0, 32});
    d.name("mode").numbers({'g', 1, 4, 0, 35});
    tkType(d, 301, "color").numbers({'N', 0, 1});
    d.name("RED").number(0).name("GREEN").number(1);
    tkType(d, 302, "fn").numbers({'x', 0, 0, 0, 16, 1, 300, 1});
    tkType(d, 303, "table").numbers({'Z', 16, 9});
    d.BE();
    d.BB(3, 0).name("main.c");
    tkBlock(d, 4, "main", 0x100, 302, 4);
    tkVariable(d, 40, "_p", 300, 1, {2});
    tkVariable(d, 41, "_i", 16, 2, {3});
    tkLifetime(d, 41, 0x110, 2, 3);
    tkLifetime(d, 41, 0x120, 10, 3);
    tkLifetime(d, 41, 0x120, 2, 3);
    tkLifetime(d, 41, 0x130, 10, 3);
    tkLifetime(d, 41, 0x140, 2, 4);
    tkBlock(d, 6, "", 0x150);
    tkVariable(d, 42, "_tmp", 303, 1, {8});
    tkBlockEnd(d, 0x17F);
    tkBlockEnd(d, 0x1FF);
    tkVariable(d, 43, "_total", 16, 8, {1}).ASN(43, 0x2004);
    tkVariable(d, 44, "_shade", 301, 3, {1}).ASN(44, 0x2008);
    d.BE();
    d.BB(5, 0).name("C:\\src\\main.c");
    tkLine(d, 50, 10, 0x100);
    tkLine(d, 50, 11, 0x110);
    tkLine(d, 50, 12, 0x150);
    tkStackAdjust(d, 50, 0x104, 4);
    tkStackAdjust(d, 50, 0x1F0, 0);
    d.BE();
    return d.str();
}

// The program around it: a code section, public names and code, for any TASKING processor.
inline std::string taskingProgram(const std::string& processor) {
    Ieee695Builder segments;
    segments.ST(1, "ASP", "code").AS('L', {1, 0x100}).AS('S', {1, 0x100}).ST(2, "ASD", "data");
    Ieee695Builder external;
    publicName(external, 32, "_main", 0x100, 19, 2, 302);
    publicName(external, 33, "_total", 0x2004, 19, 1, 16);
    Ieee695Builder data;
    data.SB(1).LD(std::string(16, '\x55'));
    Ieee695Builder trailer;
    trailer.ASG(0x100);
    return taskingModule(processor, {"", "", segments.str(), external.str(), taskingDebugPart(), data.str(),
                                     trailer.str(), ""});
}
