#pragma once
// A stack unwinder for the accessor tests: frames given by PC, frame base and local-variable records.
// The list of locals lives in storage of its own that a rebuild frees, as the real unwinder's does, so
// a row held across a rebuild shows under the sanitizers.

#include "KivStack/KivStackFrame.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

class FakeStackFrame : public KivStackFrame {
public:
    using Record = std::array<std::uint32_t, 11>;
    struct Frame {
        std::uint32_t pc = 0, sp = 0;
        std::vector<Record> locals;
    };

    explicit FakeStackFrame(std::string_view name) : KivStackFrame(name) {}
    ~FakeStackFrame() { shutdown(); }

    bool getStackFrame(std::int32_t level, bool) override {
        if (level < 0 || std::size_t(level) >= frames.size())
            return false;
        if (level != selected_ || !list_) {
            selected_ = level;
            rebuild();
        }
        return true;
    }
    std::uint32_t getFramePC() override { return frames[std::size_t(selected_)].pc; }
    std::uint32_t getFrameSP() override { return frames[std::size_t(selected_)].sp; }
    const std::uint32_t* readLocals() override {
        return list_ && !list_->empty() ? list_->front().data() : nullptr;
    }
    const std::uint32_t* getNextLocal(const std::uint32_t* record) override {
        if (!list_ || !record)
            return nullptr;
        for (std::size_t i = 0; i + 1 < list_->size(); ++i)
            if ((*list_)[i].data() == record)
                return (*list_)[i + 1].data();
        return nullptr;
    }
    std::uint32_t refresh() override { return frameAge; }
    std::uint32_t getStateAge() override { return stateAge; }
    std::uint32_t getLocalsAge() override { return localsAge_; }

    // What the target running and stopping does: the selected frame's list is made anew.
    void rebuild() {
        ++localsAge_;
        if (selected_ < 0 || std::size_t(selected_) >= frames.size()) {
            list_.reset(); // built again when a frame is selected
            return;
        }
        list_ = std::make_unique<std::vector<Record>>(frames[std::size_t(selected_)].locals);
    }

    std::vector<Frame> frames;
    std::uint32_t frameAge = 0, stateAge = 0;

private:
    std::int32_t selected_ = -1;
    std::unique_ptr<std::vector<Record>> list_;
    std::uint32_t localsAge_ = 0;
};
