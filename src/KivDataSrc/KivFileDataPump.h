#pragma once
// Loads code files (raw binary, Intel HEX, S-records) into a data source, or verifies them against it,
// and saves a range of a data source as a binary file. Blocks adapt their size to the speed of the link:
// slow links stay responsive, fast ones are not throttled.

#include <cstdint>
#include <ostream>

#include "KivDataSrc/KivDataPump.h"
#include "core/StopWatch.h"

class CodeAccess;

class KivFileDataPump {
public:
    enum Flags : std::uint32_t { Write = 0x01, VerifyAll = 0x02, VerifyFirst = 0x20 };

    // The clock times the blocks; tests hand in one of their own.
    explicit KivFileDataPump(StopWatch::Counter clock = &StopWatch::monotonicNanoseconds);
    virtual ~KivFileDataPump();

    // format 1 "bin", 2 "hex", 3 "srec"; -5 for any other.
    virtual std::int32_t load(std::uint32_t format, const char* input, KivDataSrcBase* destination);
    // Saving goes through copyFromDataSrc; this answers -1 for every format.
    virtual std::int32_t save(std::uint32_t format, const char* output, KivDataSrcBase* source);

    void setCallback(KivPumpCallback callback, std::uintptr_t user);

    // 0 done, 1 aborted by the callback, -1 bad arguments, unknown format or empty file, -2 a write
    // failed, -3 a read-back failed, -4 a verified block differs, -5 the file could not be opened or a
    // chunk is not aligned to the element size.
    std::int32_t transfer(const char* formatName, const char* input, KivDataSrcBase* destination,
                          std::uint32_t first, std::uint32_t last, std::uint32_t openArgument,
                          std::uint32_t flags);
    // Writes the units [first, last] of the source to the stream: 0 done, 1 aborted by the callback, -1 no
    // source or stream or first > last, -2 the stream failed, -3 a read failed.
    std::int32_t copyFromDataSrc(KivDataSrcBase* source, std::ostream* stream, std::uint32_t first,
                                 std::uint32_t last);

    bool startAddressKnown() const { return startAddressKnown_ != 0; }
    std::uint32_t startAddress() const { return startAddress_; }

private:
    class Transfer;
    void writingDone(CodeAccess& reader, KivDataSrcBase* destination);

    KivPumpCallback callback_;
    std::uintptr_t user_ = 0;
    std::uint32_t startAddressKnown_ = 0;
    std::uint32_t startAddress_ = 0;
    StopWatch::Counter clock_;
};
