// A flash memory access module for tests, loaded by the broker under the module name "Quorra": it keeps
// a journal of the calls it gets, holds written data back as flash programming does until it is flushed
// or read again, passes everything to the emulator linked to it, and answers with a fault the test
// chooses from a given call on.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/OrvObject.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvMemAcc.h"
#include "interfaces/IOrvTerminal.h"
#include "modules/frame/OrvAPIBase.h"

namespace {

struct Fault {
    std::string operation;
    int after = 0; // calls that still succeed
    int result = 0;
};

struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<Fault> faults;

    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    // The fault's result when the operation is due to fail now.
    bool faulty(const char* operation, int& result) {
        std::lock_guard lock(mutex);
        for (Fault& fault : faults) {
            if (fault.operation != operation)
                continue;
            if (fault.after > 0) {
                --fault.after;
                return false;
            }
            result = fault.result;
            return true;
        }
        return false;
    }
};

Journal& journal() {
    static Journal instance;
    return instance;
}

std::atomic<int> liveObjects{0};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

class QuorraStandIn : public OrvObjectImpl<IOrvMemAcc> {
public:
    QuorraStandIn() {
        setInterface(IORV_MEMACC_NAME, IORV_MEMACC_VERSION);
        setName("Quorra");
        setVersion(111);
        ++liveObjects;
    }
    ~QuorraStandIn() override { --liveObjects; }

    int ParamSet(const char* name, const char* value) override {
        journal().add(std::string("ParamSet ") + name + "=" + (value != nullptr ? value : "(null)"));
        return value != nullptr ? 1 : 0;
    }
    int LinkAttach(const char* name, void* object) override {
        journal().add(std::string("LinkAttach ") + name);
        if (name == nullptr || object == nullptr)
            return -1;
        if (std::strcmp(name, IORV_EMU_NAME) == 0)
            emu_ = static_cast<IOrvEmu*>(object);
        else if (std::strcmp(name, "OrvTerminalError") == 0)
            terminal_ = static_cast<IOrvTerminal*>(object);
        return 0;
    }
    int LinkRelease(const char* name) override {
        journal().add(std::string("LinkRelease ") + name);
        if (std::strcmp(name, "OrvTerminalError") == 0)
            terminal_ = nullptr;
        return 0;
    }

    int MemRead(std::uint16_t space, std::uint8_t size, std::uint32_t address, std::uint32_t length,
                std::uint8_t* buffer) override {
        journal().add(access("MemRead", space, size, address, length));
        int result = 0;
        if (journal().faulty("MemRead", result))
            return result;
        // Reading flash again completes what was held back, so the read sees it.
        if (emu_ == nullptr || program() < 0 ||
            emu_->MemRead(space, size, address, length, buffer) != ORV_EMU_OK)
            return -1;
        return static_cast<int>(length);
    }
    int MemWrite(std::uint16_t space, std::uint8_t size, std::uint32_t address, std::uint32_t length,
                 const std::uint8_t* data) override {
        journal().add(access("MemWrite", space, size, address, length));
        int result = 0;
        if (journal().faulty("MemWrite", result))
            return result;
        if (emu_ == nullptr)
            return -1;
        pending_.push_back({space, size, address, std::vector<std::uint8_t>(data, data + length)});
        return static_cast<int>(length);
    }
    int Flush(int) override {
        journal().add("Flush");
        int result = 0;
        if (journal().faulty("Flush", result)) {
            // What could not be programmed is lost, as it would be in the device.
            if (!pending_.empty() && terminal_ != nullptr) {
                const std::string text = "Cannot program flash at " + hex(pending_.front().address) + "\n";
                terminal_->Write(text.data(), static_cast<int>(text.size()));
            }
            pending_.clear();
            return result;
        }
        return program();
    }

private:
    struct Pending {
        std::uint16_t space;
        std::uint8_t size;
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
    };

    static std::string access(const char* what, std::uint16_t space, std::uint8_t size, std::uint32_t address,
                              std::uint32_t length) {
        return std::string(what) + " " + std::to_string(space) + "," + std::to_string(size) + "," +
               hex(address) + "," + std::to_string(length);
    }
    int program() {
        for (const Pending& write : pending_)
            if (emu_ == nullptr || emu_->MemWrite(write.space, write.size, write.address,
                                                  static_cast<std::uint32_t>(write.bytes.size()),
                                                  write.bytes.data()) != ORV_EMU_OK)
                return -1;
        pending_.clear();
        return 0;
    }

    IOrvEmu* emu_ = nullptr;
    IOrvTerminal* terminal_ = nullptr;
    std::vector<Pending> pending_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<QuorraStandIn, IOrvMemAcc>(record, IORV_MEMACC_NAME, "Quorra");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

// The journal, one call a line; the length of the whole text, of which what fits is copied.
extern "C" __attribute__((visibility("default"))) int quorraJournal(char* buffer, int size) {
    std::lock_guard lock(journal().mutex);
    std::string text;
    for (const std::string& line : journal().lines)
        text += line + "\n";
    if (buffer != nullptr && size > 0) {
        const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<int>(text.size());
}

// From the call after `after` good ones on, the operation ("MemRead", "MemWrite", "Flush") answers
// `result`.
extern "C" __attribute__((visibility("default"))) void quorraFault(const char* operation, int after,
                                                                   int result) {
    std::lock_guard lock(journal().mutex);
    journal().faults.push_back({operation, after, result});
}

// An empty journal and no faults.
extern "C" __attribute__((visibility("default"))) void quorraReset() {
    std::lock_guard lock(journal().mutex);
    journal().lines.clear();
    journal().faults.clear();
}

// Objects made and not yet destroyed.
extern "C" __attribute__((visibility("default"))) int quorraLiveObjects() {
    return liveObjects.load();
}
