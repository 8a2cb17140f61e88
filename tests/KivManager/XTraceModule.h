#pragma once
// The external trace module of the test libraries, reached through a second handle on its library; the
// broker is pointed at its folder for the test, and the module is disarmed again at the end.

#include <cstdint>
#include <string>
#include <vector>

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvXTrace.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

class XTraceModule {
public:
    XTraceModule() {
        const std::string folder = std::string(KIV_TESTLIB_DIR) + "/xtrace";
        EXPECT_TRUE(library_.open(folder + "/OrvXTrace.so")) << library_.error();
        arm_ = library_.function<void (*)(int)>("xtraceArm");
        journal_ = library_.function<void (*)(char*, int)>("xtraceJournal");
        client_ = library_.function<IOrvXTraceClient* (*)()>("xtraceClient");
        live_ = library_.function<int (*)()>("xtraceLive");
        replay_ = library_.function<int (*)(const std::uint32_t*, int)>("xtraceReplay");
        if (IOrvAPI* broker = getOrvAPI())
            broker->SetBaseFolder(folder.c_str());
    }
    ~XTraceModule() {
        if (arm_ != nullptr)
            arm_(0);
    }
    void arm(bool on) { arm_(on ? 1 : 0); }
    std::string journal() {
        char text[1024] = {};
        journal_(text, sizeof text);
        return text;
    }
    IOrvXTraceClient* client() { return client_(); }
    int live() { return live_(); }
    // Executed ranges as (first, last) pairs given to the coverage server the module is attached to; false
    // when none is.
    bool replay(const std::vector<std::uint32_t>& pairs) {
        return replay_(pairs.data(), static_cast<int>(pairs.size() / 2)) != 0;
    }

private:
    platform::Library library_;
    void (*arm_)(int) = nullptr;
    void (*journal_)(char*, int) = nullptr;
    IOrvXTraceClient* (*client_)() = nullptr;
    int (*live_)() = nullptr;
    int (*replay_)(const std::uint32_t*, int) = nullptr;
};
