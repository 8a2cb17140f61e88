#pragma once
// The call frames of one run of the line executor: each frame defines the argument variables of a
// macro or subroutine in the run's locals, at a nesting level one above its caller's.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "KivTerm/ShellVarStore.h"

class ShellCallStack {
public:
    static constexpr std::int32_t maxFrames = 10;

    // level is the nesting level of the shell, shared by all runs of that shell.
    ShellCallStack(std::atomic<std::int32_t>& level, ShellVarStore& locals);
    ~ShellCallStack() { popAll(); }
    ShellCallStack(const ShellCallStack&) = delete;
    ShellCallStack& operator=(const ShellCallStack&) = delete;

    // The new frame count, or -1 when ten frames are in use.
    std::int32_t push(std::int64_t returnPosition, const std::vector<std::string>& argv);
    // The frame count left, or -1 when there is none. $$cmderror stays: the caller sees what the
    // popped frame left in it.
    std::int32_t pop(std::int64_t* returnPosition = nullptr);
    void popAll();
    void defineLocal(const std::string& name);

    std::int32_t count() const { return count_; }

private:
    std::atomic<std::int32_t>& level_;
    ShellVarStore& locals_;
    std::int32_t argc_[maxFrames] = {};
    std::int64_t returnPos_[maxFrames] = {};
    std::int32_t count_ = 0;
};
