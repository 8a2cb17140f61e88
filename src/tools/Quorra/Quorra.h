#pragma once
// The flash memory access module's object: a target's memory reads and writes come through it while
// flash programming is enabled. Ranges inside the flash regions of its memory map go to the flash
// programmer, the rest straight to the emulator; the programmer is configured from the map at the first
// access after any change of the map or the links.

#include "core/OrvObject.h"
#include "interfaces/IOrvMemAcc.h"
#include "tools/Quorra/FlashProgrammerDriver.h"

#include <memory>
#include <mutex>

class IOrvAPI;
class IOrvInterface;

class Quorra : public OrvObjectImpl<IOrvMemAcc> {
public:
    Quorra();
    ~Quorra() override;
    Quorra(const Quorra&) = delete;
    Quorra& operator=(const Quorra&) = delete;

    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 3; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char* linkName) override;

    int MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address, std::uint32_t length,
                std::uint8_t* buffer) override;
    int MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address, std::uint32_t length,
                 const std::uint8_t* data) override;
    int Flush(int unused) override;

    // The fixed answers of the module's own operations.
    void* Reserved25(void* record, std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Reserved26(record, 0);
    }
    void* Reserved26(void* record, std::intptr_t) override;
    bool Reserved36(std::intptr_t flag, std::intptr_t* out1, std::intptr_t* out2) override;

    // For tests: the driver, null when it could not be made.
    FlashProgrammerDriver* driver() { return driver_.get(); }

private:
    // Makes sure the programmer is there and configured; false when the access must fail.
    bool initialise();
    void releaseOwnProgrammer();

    std::mutex mutex_;
    std::unique_ptr<FlashProgrammerDriver> driver_;
    // The programmer this module created, given back to the broker that made it.
    IOrvInterface* ownProgrammer_ = nullptr;
    IOrvAPI* ownBroker_ = nullptr;
};
