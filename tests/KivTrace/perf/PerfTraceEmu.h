/*
 * Plays the measuring hardware from fields a test can set. The engine's ranges are kept when they
 * are set and applied to the trace when results are fetched, so PerfSetRanges has to come before
 * PerfGetResults for a range to count. The four Perf calls are logged in the order they arrive;
 * the queries are not.
 */
#pragma once
// An emulator with performance-measuring hardware that measures a trace the test gives it, as the test
// emulator library does, with every answer and failure set by the test.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "VioEmu/PerfTraceResults.h"
#include "modules/frame/OrvEmuBase.h"

class PerfTraceEmu : public OrvEmuBase {
public:
    bool implemented = true;
    // Limits answered to the queries {7, 1..3}; a query numbered `failQuery` fails.
    std::uint32_t limits[4] = {0, 1, 2, 8};
    // Zero fails none, as query 0 is refused anyway; 4 makes the question about the pass fail.
    int failQuery = 0;
    std::uint8_t passStatus = 0;
    std::uint32_t failSetRanges = ORV_EMU_OK;
    std::uint32_t failEnable = ORV_EMU_OK;
    std::uint32_t failDisable = ORV_EMU_OK;
    std::uint32_t failResults = ORV_EMU_OK;
    std::vector<std::uint32_t> trace;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> ends;
    std::vector<std::string> calls;

    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override {
        if (fun != nullptr && std::strcmp(fun, "PerfEnable") == 0) {
            *flag = implemented ? 1 : 0;
            return ORV_EMU_OK;
        }
        return OrvEmuBase::KivIsImplemented(fun, flag);
    }
    // Accepts two bytes, 7 and a query number from 1 to 4. Query 4 answers one byte, the state of
    // the pass; the others answer a limit in four bytes. A buffer too small for the answer is
    // refused.
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        if (inSize != 2 || cmd[0] != 7 || cmd[1] == 0 || cmd[1] > 4 || cmd[1] == failQuery)
            return ORV_EMU_BAD_ARGUMENT;
        if (cmd[1] == 4) {
            if (*outSize < 1)
                return ORV_EMU_BAD_ARGUMENT;
            results[0] = passStatus;
            *outSize = 1;
            return ORV_EMU_OK;
        }
        if (*outSize < 4)
            return ORV_EMU_BAD_ARGUMENT;
        // Lowest byte first: the limit 8 is answered as 8, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            results[i] = static_cast<std::uint8_t>(limits[cmd[1]] >> (8 * i));
        *outSize = 4;
        return ORV_EMU_OK;
    }
    std::uint32_t PerfSetRanges(std::uint32_t count, const std::uint32_t* entry,
                                const std::uint32_t* exit) override {
        // Logged ahead of the failure check, so a refused call appears in calls too, while the
        // ranges set earlier stay in force.
        calls.push_back("PerfSetRanges " + std::to_string(count));
        if (failSetRanges != ORV_EMU_OK)
            return failSetRanges;
        starts.assign(entry, entry + count);
        ends.assign(exit, exit + count);
        return ORV_EMU_OK;
    }
    std::uint32_t PerfEnable() override {
        calls.push_back("PerfEnable");
        return failEnable;
    }
    std::uint32_t PerfDisable() override {
        calls.push_back("PerfDisable");
        return failDisable;
    }
    std::uint32_t PerfGetResults(std::uint32_t* totaltime, std::uint32_t* activetime,
                                 std::uint32_t* execCount, std::uint32_t* minExecTime,
                                 std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) override {
        calls.push_back("PerfGetResults");
        if (failResults != ORV_EMU_OK)
            return failResults;
        // The trace is measured at this moment, so a test may fill it after the measurement was
        // enabled.
        writePerfTraceResults(trace, starts, ends, limits[3], totaltime, activetime, execCount, minExecTime,
                              maxExecTime, totalExecTime);
        return ORV_EMU_OK;
    }
};
