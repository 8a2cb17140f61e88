#pragma once
// What trace code (cursors, record descriptions, trace disassemblers, trace windows) asks of the rest of
// the debugger and cannot know itself: expression values, the target's system variables, the program
// counter and clocks, code memory, the disassembler, source lines and the state age. Every service
// answers its "none" result (0, -1 or null) when the debugger cannot tell; none of them reports in text.
// The slots keep this order.

#include <cstdint>
#include <string>

class IOrvTraceCallback {
public:
    // 1 with the value when the text evaluates, else 0.
    virtual std::uint32_t EvalExpression(const char* text, std::uint32_t* value) = 0;
    // At most size - 1 characters of the variable's text and a terminating zero go into buffer; the
    // result is the text's whole length, so that a caller sees a buffer too small; -1 without the variable.
    virtual std::int32_t GetTargetPropertyText(const char* name, std::uint32_t size, char* buffer) = 0;
    // Not provided.
    virtual std::int32_t Reserved2(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = 0;
    virtual void Reserved3(std::uint32_t, std::uint32_t, std::uint32_t) = 0;
    // 1 with the program counter (segment * 16 + offset on a segmented CPU) when the CPU layer can tell it.
    virtual std::uint32_t GetCpuPC(std::uint32_t* pc) = 0;
    virtual std::uint32_t Reserved5() = 0;
    // 1 with the CPU clock in kHz when the CPU layer knows it.
    virtual std::uint32_t GetCpuClock(std::uint32_t* kHz) = 0;
    // Bytes per element of the memory that serves code addresses.
    virtual std::uint32_t GetCodeUnitSize() = 0;
    // 1 when length bytes of code memory at the linear code address were read into buffer.
    virtual std::uint32_t ReadCode(std::uint32_t address, std::uint32_t length, void* buffer) = 0;
    // The longest instruction in bytes and the disassembler's addressing unit.
    virtual std::uint32_t GetMaxInstrLength() = 0;
    virtual std::uint32_t GetUnitSize() = 0;
    // One instruction at the linear code address into text, which has room for a listing line (200
    // characters); the disassembler's result (the instruction's length), -1 without a disassembler.
    virtual std::int32_t Disassemble(const std::uint8_t* bytes, char* text, std::uint32_t address) = 0;
    // Accepted and ignored.
    virtual void Reserved12(std::uint32_t, std::uint32_t) = 0;
    // 1 with the file index, the line counted from 0 and the address where that line's code starts.
    virtual std::uint32_t FindSource(std::uint32_t address, std::uint32_t* file, std::uint32_t* line,
                                     std::uint32_t* lineAddress) = 0;
    virtual std::int32_t GetFileState(std::int32_t file) = 0;
    // Valid until the calling thread asks for the next line.
    virtual const char* GetLineText(std::int32_t file, std::int32_t line) = 0;
    // The age of the trace-relevant run-state changes.
    virtual std::uint32_t GetStateAge() = 0;
    // The disassembler's assembler-module object (an IOrvAsm), null without one.
    virtual void* GetAsmObject() = 0;
    // Whether any bit of mask is set in the target's flag word selected by which.
    virtual bool TestTargetFlags(std::uint32_t mask, std::uint32_t which) = 0;
    // The variable read as an unsigned decimal number ("TRCFREQ", the trace clock in kHz).
    virtual std::uint32_t GetTargetProperty(const char* name, std::uint32_t* value) = 0;
    virtual std::uint32_t GetTargetPropertyString(const char* name, std::string* text) = 0;

protected:
    ~IOrvTraceCallback() = default;
};
