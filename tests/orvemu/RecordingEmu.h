/*
 * Stands in for a real emulator module so that a test can check which calls arrived, in what order
 * and with which arguments. A method writes its out parameters first, then passes its name and
 * arguments to record(), which appends one text to the log and returns the chosen result. The out
 * parameters are written whatever that result is, so a simulated failure still leaves filled
 * buffers. The settings are public and read at call time, so a test sets them before the call they
 * should affect.
 */
#pragma once
// An emulator module that records every emulator call with its arguments (pointers by address) and
// answers with a result the test chooses, filling its out parameters with recognisable values.

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "modules/frame/OrvEmuBase.h"

// Nothing passed in is kept apart from its text in the log: memory, registers and breakpoints that
// were set cannot be read back. Apart from the pointers handled by out(), the out pointers are
// written without a null check, so callers must supply real buffers of sufficient size.
class RecordingEmu : public OrvEmuBase {
public:
    // One text per call, oldest first. The list grows until the test clears it. CpuPowerSet(1) is
    // logged as "CpuPowerSet(1,)" and CpuGo() as "CpuGo()".
    std::vector<std::string> calls;
    // Returned by every emulator call here, so one assignment makes them all succeed or fail.
    std::uint32_t result = 0x42;
    // The value seen depends on how it is written. Through out() it is repeated in each byte, so a
    // 32-bit value reads 0xA5A5A5A5; in the arrays filled by loops each element is assigned 0xA5.
    std::uint8_t fill = 0xA5;

    // The fold expression appends each argument in order, followed by a comma, including the last
    // one. Expected texts in tests must therefore keep the trailing comma, and a call without
    // arguments has empty parentheses.
    template <class... Args> std::uint32_t record(const char* name, const Args&... args) {
        std::ostringstream text;
        text << name << "(";
        ((text << describe(args) << ","), ...);
        text << ")";
        calls.push_back(text.str());
        return result;
    }
    // A pointer is logged as @ and its decimal address, and this includes char pointers, so a text
    // argument is compared by identity and not by content. Small integers are promoted before
    // printing: a std::uint8_t of 65 appears as 65, not as a letter.
    template <class T> static std::string describe(const T& value) {
        if constexpr (std::is_pointer_v<T>)
            return "@" + std::to_string(reinterpret_cast<std::uintptr_t>(value));
        else
            return std::to_string(value);
    }
    // Fills exactly one object of the pointed-to type and tolerates null. It must not be used for
    // arrays, where only the first element would be filled.
    template <class T> void out(T* value) {
        if (value != nullptr)
            std::memset(value, fill, sizeof *value);
    }

    // The text needs ten bytes in d, the terminator included.
    std::uint32_t KivConnect(void* a, std::uint8_t b, void* c, char* d) override {
        std::strcpy(d, "connected");
        return record("KivConnect", a, b, c, d);
    }
    std::uint32_t KivInit(void* a) override { return record("KivInit", a); }
    std::uint32_t KivTerm() override { return record("KivTerm"); }
    // The name is logged by address, and the answer in b is the fill byte whatever name was asked
    // for.
    std::uint32_t KivIsImplemented(const char* a, std::uint8_t* b) override {
        out(b);
        return record("KivIsImplemented", a, b);
    }
    std::uint32_t KivVersion(std::uint16_t* a) override {
        out(a);
        return record("KivVersion", a);
    }
    std::uint32_t KivLogo(char* a) override {
        std::strcpy(a, "logo");
        return record("KivLogo", a);
    }
    std::uint32_t KivInfo(std::uint8_t a, char* b) override {
        std::strcpy(b, "info");
        return record("KivInfo", a, b);
    }
    std::uint32_t KivStatus(std::uint32_t* a) override {
        out(a);
        return record("KivStatus", a);
    }
    std::uint32_t KivGetError(char* a) override {
        std::strcpy(a, "error");
        return record("KivGetError", a);
    }
    // The count in b and the bytes in c belong together: 2 is reported and two bytes are written,
    // so c must have room for two.
    std::uint32_t KivGetConfig(std::uint32_t* a, std::uint16_t* b, std::uint8_t* c) override {
        out(a);
        *b = 2;
        c[0] = c[1] = fill;
        return record("KivGetConfig", a, b, c);
    }
    std::uint32_t KivSetConfig(std::uint8_t a, std::uint32_t b, std::uint32_t c, std::uint16_t d,
                               const std::uint8_t* e) override {
        return record("KivSetConfig", a, b, c, d, e);
    }
    // The length in c is overwritten with 1 to match the single byte put in d. Only the address of
    // c is logged, so a length the caller passed in through it does not show up in the log.
    std::uint32_t KivEscape(std::uint16_t a, const std::uint8_t* b, std::uint16_t* c,
                            std::uint8_t* d) override {
        *c = 1;
        d[0] = fill;
        return record("KivEscape", a, b, c, d);
    }
    std::uint32_t KivSetCallback(std::uint32_t a, void* b) override { return record("KivSetCallback", a, b); }
    std::uint32_t CpuStatus(std::uint8_t* a) override {
        out(a);
        return record("CpuStatus", a);
    }
    std::uint32_t CpuReset() override { return record("CpuReset"); }
    std::uint32_t CpuGo() override { return record("CpuGo"); }
    std::uint32_t CpuStop() override { return record("CpuStop"); }
    std::uint32_t CpuStep() override { return record("CpuStep"); }
    // Writes as many values as a asks for; with a of 0 the output stays untouched.
    std::uint32_t CpuRegListGet(std::uint8_t a, const std::uint32_t* b, std::uint32_t* c) override {
        for (int i = 0; i < a; ++i)
            c[i] = fill;
        return record("CpuRegListGet", a, b, c);
    }
    std::uint32_t CpuRegListSet(std::uint8_t a, const std::uint32_t* b, const std::uint32_t* c) override {
        return record("CpuRegListSet", a, b, c);
    }
    std::uint32_t CpuGoTill(std::uint8_t a, const std::uint32_t* b) override {
        return record("CpuGoTill", a, b);
    }
    std::uint32_t CpuPowerGet(std::uint8_t* a) override {
        out(a);
        return record("CpuPowerGet", a);
    }
    std::uint32_t CpuPowerSet(std::uint8_t a) override { return record("CpuPowerSet", a); }
    std::uint32_t CpuClockGet(std::uint8_t* a) override {
        out(a);
        return record("CpuClockGet", a);
    }
    std::uint32_t CpuClockSet(std::uint8_t a) override { return record("CpuClockSet", a); }
    // One entry is reported and written whatever a is, so c needs room for one even when a is 0.
    std::uint32_t CpuPCTraceGet(std::uint8_t a, std::uint8_t* b, std::uint32_t* c) override {
        *b = 1;
        c[0] = fill;
        return record("CpuPCTraceGet", a, b, c);
    }
    // The length is d, the fourth argument, and e must hold that many bytes. The address has no
    // influence on the data.
    std::uint32_t MemRead(std::uint16_t a, std::uint8_t b, std::uint32_t c, std::uint32_t d,
                          std::uint8_t* e) override {
        std::memset(e, fill, d);
        return record("MemRead", a, b, c, d, e);
    }
    // Only the address of the data is logged, so a later MemRead() still returns the fill byte and
    // not what was written here.
    std::uint32_t MemWrite(std::uint16_t a, std::uint8_t b, std::uint32_t c, std::uint32_t d,
                           const std::uint8_t* e) override {
        return record("MemWrite", a, b, c, d, e);
    }
    std::uint32_t MemFill(std::uint16_t a, std::uint8_t b, std::uint32_t c, std::uint32_t d, std::uint16_t e,
                          const std::uint8_t* f) override {
        return record("MemFill", a, b, c, d, e, f);
    }
    std::uint32_t BreakSet(std::uint8_t a, std::uint16_t b, const std::uint32_t* c) override {
        return record("BreakSet", a, b, c);
    }
    std::uint32_t BreakSetAttr(std::uint8_t a, std::uint16_t b, const std::uint32_t* c,
                               const std::uint32_t* d) override {
        return record("BreakSetAttr", a, b, c, d);
    }
    std::uint32_t BreakClr(std::uint8_t a, std::uint16_t b, const std::uint32_t* c) override {
        return record("BreakClr", a, b, c);
    }
    // The number of attributes is b here, not the first argument as in RegListGet(), so d must
    // hold b entries.
    std::uint32_t BreakGetAttr(std::uint8_t a, std::uint16_t b, const std::uint32_t* c,
                               std::uint32_t* d) override {
        for (int i = 0; i < b; ++i)
            d[i] = fill;
        return record("BreakGetAttr", a, b, c, d);
    }
    std::uint32_t BreakClear(std::uint8_t a) override { return record("BreakClear", a); }
    std::uint32_t RegListSet(std::uint8_t a, std::uint8_t b, std::uint8_t c, const std::uint32_t* d,
                             const std::uint32_t* e) override {
        return record("RegListSet", a, b, c, d, e);
    }
    // The number of values is a; b and c are logged but do not affect how much is written.
    std::uint32_t RegListGet(std::uint8_t a, std::uint8_t b, std::uint8_t c, const std::uint32_t* d,
                             std::uint32_t* e) override {
        for (int i = 0; i < a; ++i)
            e[i] = fill;
        return record("RegListGet", a, b, c, d, e);
    }
    std::uint32_t TraceInit() override { return record("TraceInit"); }
    std::uint32_t TraceSetFormat(std::uint16_t a) override { return record("TraceSetFormat", a); }
    std::uint32_t TraceGetFormat(std::uint16_t* a) override {
        out(a);
        return record("TraceGetFormat", a);
    }
    std::uint32_t TraceMaxCount(std::uint32_t* a) override {
        out(a);
        return record("TraceMaxCount", a);
    }
    // Reports the real sample size instead of a fill pattern, because a caller may size its buffer
    // by it and TraceGetSamples() writes by the same value.
    std::uint32_t TraceSize(std::uint16_t* a) override {
        *a = sampleSize;
        return record("TraceSize", a);
    }
    std::uint32_t TraceStartDefine(std::uint16_t a, const std::uint8_t* b) override {
        return record("TraceStartDefine", a, b);
    }
    std::uint32_t TraceStopDefine(std::uint16_t a, const std::uint8_t* b) override {
        return record("TraceStopDefine", a, b);
    }
    std::uint32_t TraceStart() override { return record("TraceStart"); }
    std::uint32_t TraceStop() override { return record("TraceStop"); }
    std::uint32_t TraceStatus(std::uint32_t* a, std::uint32_t* b) override {
        out(a);
        out(b);
        return record("TraceStatus", a, b);
    }
    // Two samples are delivered whatever count came in through b. With the default sample size of
    // 3 that is 2 * 3 = 6 bytes, which c must be able to hold.
    std::uint32_t TraceGetSamples(std::uint32_t a, std::uint16_t* b, std::uint8_t* c) override {
        *b = 2;
        std::memset(c, fill, 2u * sampleSize);
        return record("TraceGetSamples", a, b, c);
    }
    std::uint32_t TraceSetQuery(std::uint16_t a, const std::uint8_t* b, std::uint8_t* c) override {
        out(c);
        return record("TraceSetQuery", a, b, c);
    }
    // The position found is the fill pattern, 0xA5A5A5A5 by default, independent of the start,
    // count and direction arguments.
    std::uint32_t TraceFind(std::uint32_t a, std::uint16_t b, std::uint8_t c, std::uint32_t* d) override {
        out(d);
        return record("TraceFind", a, b, c, d);
    }
    std::uint32_t EventsClear() override { return record("EventsClear"); }
    std::uint32_t EventsEnable() override { return record("EventsEnable"); }
    std::uint32_t EventsDisable() override { return record("EventsDisable"); }
    std::uint32_t EventsMatchSet(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                 const std::uint32_t* d) override {
        return record("EventsMatchSet", a, b, c, d);
    }
    std::uint32_t EventsMatchBitsSet(std::uint16_t a, std::uint32_t b, std::uint16_t c,
                                     const std::uint8_t* d) override {
        return record("EventsMatchBitsSet", a, b, c, d);
    }
    std::uint32_t EventsMatchClear(std::uint16_t a) override { return record("EventsMatchClear", a); }
    std::uint32_t EventsConnect(std::uint16_t a, std::uint16_t b) override {
        return record("EventsConnect", a, b);
    }
    std::uint32_t EventsSetValue(std::uint16_t a, std::uint32_t b) override {
        return record("EventsSetValue", a, b);
    }
    std::uint32_t EventsDisconnect(std::uint16_t a, std::uint16_t b) override {
        return record("EventsDisconnect", a, b);
    }
    std::uint32_t MapperCount(std::uint16_t a, std::uint16_t* b) override {
        out(b);
        return record("MapperCount", a, b);
    }
    std::uint32_t MapperSet(std::uint16_t a, std::uint16_t b, const std::uint32_t* c, const std::uint32_t* d,
                            const std::uint16_t* e) override {
        return record("MapperSet", a, b, c, d, e);
    }
    // The chain assigns from right to left, so the value passes through the 16-bit f before it
    // reaches e and d. A fill byte fits in 16 bits, so nothing is lost. All three arrays need c
    // entries.
    std::uint32_t MapperGet(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint32_t* d,
                            std::uint32_t* e, std::uint16_t* f) override {
        for (int i = 0; i < c; ++i)
            d[i] = e[i] = f[i] = fill;
        return record("MapperGet", a, b, c, d, e, f);
    }
    std::uint32_t PerfEnable() override { return record("PerfEnable"); }
    std::uint32_t PerfDisable() override { return record("PerfDisable"); }
    std::uint32_t PerfSetRanges(std::uint32_t a, const std::uint32_t* b, const std::uint32_t* c) override {
        return record("PerfSetRanges", a, b, c);
    }
    // Each of the six results goes through out(), so a caller may pass null for those it does not
    // want.
    std::uint32_t PerfGetResults(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d,
                                 std::uint32_t* e, std::uint32_t* f) override {
        out(a), out(b), out(c), out(d), out(e), out(f);
        return record("PerfGetResults", a, b, c, d, e, f);
    }
    std::uint32_t MultiGo() override { return record("MultiGo"); }
    std::uint32_t MultiBreakSet(std::uint16_t a, std::uint8_t b) override {
        return record("MultiBreakSet", a, b);
    }
    // The reply needs five bytes in c. Both strings and the data block are logged by address.
    std::uint32_t ExecuteCmd(const char* a, const char* b, char* c, std::uint16_t d,
                             const std::uint8_t* e) override {
        std::strcpy(c, "done");
        return record("ExecuteCmd", a, b, c, d, e);
    }
    std::uint32_t GetVar(const char* a, char* b) override {
        std::strcpy(b, "value");
        return record("GetVar", a, b);
    }
    // The index is 32 bits wide like the count a, so a large count cannot overflow it.
    std::uint32_t CpuExtStatus(std::uint32_t a, std::uint32_t* b) override {
        for (std::uint32_t i = 0; i < a; ++i)
            b[i] = fill;
        return record("CpuExtStatus", a, b);
    }

    // Shared by TraceSize() and TraceGetSamples(). A test that raises it must also enlarge its
    // buffer to twice the new value.
    std::uint16_t sampleSize = 3;
};
