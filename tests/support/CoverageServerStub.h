#pragma once
// A coverage server that covers nothing and does nothing; test fakes override what their test reads.

#include "interfaces/IOrvCvrgServer.h"

class CoverageServerStub : public IOrvCvrgServer {
public:
    virtual ~CoverageServerStub() = default;
    const char* execute(const char*, std::ostream*) override { return "Coverage not enabled"; }
    std::int32_t findRange(std::int32_t, std::uint32_t*, std::uint32_t*) override { return -1; }
    void addRange(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    std::int32_t holeCount(std::uint32_t, std::uint32_t) override { return -1; }
    std::uint32_t getChangeCount() override { return 0; }
    std::int32_t getState() override { return 'D'; }
    const char* getStateText() override { return "Disabled"; }
};
