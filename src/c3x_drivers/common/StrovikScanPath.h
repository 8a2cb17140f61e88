#pragma once
// The TMS320C3x emulation layer's way to its target over a Strovik packet link: scans, status, state,
// run and step become packets, scan memory is the link's scan buffer. What the pod has no command for
// (the controller's stop, counted runs, events, counter and revision) succeeds without effect.

#include "C3xScanPath.h"
#include "StrovikLink.h"

class StrovikScanPath : public C3xScanPath {
public:
    explicit StrovikScanPath(StrovikLink& link) : link_(link) {}

    int open(std::uint16_t port, std::uint32_t& handle) override;
    int close(std::uint32_t) override { return 0; }
    int allocate(std::uint32_t words, std::uint32_t& base) override;
    int scan(bool instruction, bool capture, std::uint32_t bits, std::uint32_t address,
             int endState) override;
    int execute(int kind, std::uint32_t length, int endState) override;
    int setState(int) override { return 0; }
    int readState(int state, std::uint16_t& observed) override { return link_.setState(state, observed); }
    int status(std::uint16_t& word) override { return link_.status(word); }
    int stop() override { return 0; }
    int resetController() override {
        link_.reset();
        return 0;
    }
    int readCounter(std::uint32_t& raw) override {
        raw = 0xFFFFFFFFu;
        return 0;
    }
    int enableEvents() override { return 0; }
    int readRevision(std::uint16_t&) override { return 0; }
    int translate(std::uint32_t count, std::uint32_t from, std::uint32_t to, std::uint32_t fromList,
                  std::uint32_t toList) override;
    int memoryWrite(std::uint32_t bytes, int elementSize, const void* host, std::uint32_t address) override {
        return link_.memoryWrite(bytes, address, host, elementSize);
    }
    int memoryRead(std::uint32_t bytes, int elementSize, void* host, std::uint32_t address) override {
        return link_.memoryRead(bytes, address, host, elementSize);
    }
    int memoryFill(std::uint32_t bytes, int elementSize, const void* host, std::uint32_t address) override {
        return link_.memoryFill(bytes, address, host, elementSize);
    }

private:
    StrovikLink& link_;
    bool opened_ = false;
};
