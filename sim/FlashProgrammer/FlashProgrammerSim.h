#pragma once
// A flash programmer as the flash memory access module sees one: a flash array per configured device
// type (erased bytes are 0xFF and programming can only clear bits, so programming over unerased flash
// leaves wrong data), a geometry table per type, the features "EraseSectors" and "ReadBlock" switched by
// the test, the ram options, a record of every call and an error text the test injects for any
// operation that can fail. Programmed and erased bytes also go to the attached emulator's memory, where
// a memory-mapped flash shows them.
//
//     FlashProgrammerState state;
//     state.defineType("AM29", 0x400000, {{8, 0x1000, 0}});
//     OrvFlashDll programmer(state);          // in-process, or the module OrvFlashDll.so with its own
//     ... drive it through IOrvFlash ...
//     state.calls;                           // "Configure AM29 0x400000", "Erase 0x400000 0x1000", ...

#include "interfaces/IOrvFlash.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class IOrvEmu;

struct FlashGeometryEntry {
    std::uint32_t count;
    std::uint32_t size;
    std::uint32_t offset; // from the device's start address
};

class FlashProgrammerState {
public:
    struct Device {
        std::uint32_t defaultAddress = 0;
        std::vector<FlashGeometryEntry> geometry; // empty: the programmer knows no geometry for it
        std::uint32_t base = 0;                   // where it was configured last
        std::vector<std::uint8_t> bytes;          // covers base to the end of the furthest entry
    };
    struct Fault {
        std::string text;
        int after = 0; // calls that still succeed
    };

    FlashProgrammerState();

    // A device type; its flash starts erased. Defining it again replaces it.
    void defineType(const std::string& name, std::uint32_t defaultAddress,
                    std::vector<FlashGeometryEntry> geometry);
    // "EraseSectors", "ReadBlock", or "IOrvFlashGeo" (whether the geometry interface is offered).
    void setFeature(const std::string& name, bool on);
    // From the call after `after` good ones on, the operation ("Configure", "SetOption", "Erase",
    // "Program", "Read") answers `text`; an empty text removes the fault.
    void setFault(const std::string& operation, const std::string& text, int after = 0);
    // The device's flash bytes from `address`, 0xFF outside it; empty for an unknown type.
    std::vector<std::uint8_t> flash(const std::string& type, std::uint32_t address, std::uint32_t length);
    // Writes bytes into the device's flash as they are, for tests that need unerased flash.
    void preset(const std::string& type, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    // The record since the last take, and an empty one.
    std::vector<std::string> takeCalls();
    // No record, no faults, features on, no ram options; types and their flash stay.
    void clearSession();

    std::recursive_mutex mutex;
    std::map<std::string, Device> types;
    std::map<std::string, Fault> faults;
    bool eraseSectors = true;
    bool readBlock = true;
    bool geometryOffered = true;
    std::vector<std::string> calls;
    std::vector<std::string> ramOptions;

    // The fault text when the operation is due to fail now, else null; counts the call.
    const char* fault(const std::string& operation);
};

class OrvFlashDll : public IOrvFlash {
public:
    explicit OrvFlashDll(FlashProgrammerState& state);
    virtual ~OrvFlashDll() = default;
    OrvFlashDll(const OrvFlashDll&) = delete;
    OrvFlashDll& operator=(const OrvFlashDll&) = delete;

    const char* InterfaceName() override { return IORV_FLASH_NAME; }
    int InterfaceVersion() override { return IORV_FLASH_VERSION; }
    const char* Name() override { return ORV_FLASH_CLASS; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface* object) override;

    void Attach(const char* interfaceName, void* object) override;
    const char* Configure(const char* typeName, const char* parameters) override;
    void Reset() override;
    const char* SetOption(const char* option, const char* value) override;
    void Begin() override;
    void End() override;
    const char* Program(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) override;
    const char* Erase(std::uint32_t address, std::uint32_t length) override;
    const char* Read(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) override;
    int HasFeature(int reserved, const char* feature) override;

    IOrvEmu* emulator() const { return emulator_; }
    void* terminal() const { return terminal_; }

private:
    class Geo : public IOrvFlashGeo {
    public:
        explicit Geo(OrvFlashDll& owner) : owner_(owner) {}
        const char* InterfaceName() override { return IORV_FLASH_GEO_NAME; }
        int InterfaceVersion() override { return 100; }
        const char* Name() override { return ORV_FLASH_CLASS; }
        int Version() override { return 100; }
        IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
        void ReleaseInterface(IOrvInterface*) override {}
        const std::uint32_t* Geometry(int which) override;

    private:
        OrvFlashDll& owner_;
    };
    class Prog : public IOrvFlashProg {
    public:
        explicit Prog(OrvFlashDll& owner) : owner_(owner) {}
        const char* InterfaceName() override { return IORV_FLASH_PROG_NAME; }
        int InterfaceVersion() override { return 100; }
        const char* Name() override { return ORV_FLASH_CLASS; }
        int Version() override { return 100; }
        IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
        void ReleaseInterface(IOrvInterface*) override {}
        std::uint32_t DeviceInfo(int which) override;

    private:
        OrvFlashDll& owner_;
    };

    // The configured device when [address, address + length) lies inside it, else null with error_ set.
    FlashProgrammerState::Device* deviceFor(std::uint32_t address, std::uint32_t length);
    const char* fail(std::string text);
    void mirror(const FlashProgrammerState::Device& device, std::uint32_t address, std::uint32_t length);

    FlashProgrammerState& state_;
    Geo geo_{*this};
    Prog prog_{*this};
    IOrvEmu* emulator_ = nullptr;
    void* terminal_ = nullptr;
    std::string configured_; // type name, empty when none
    bool open_ = false;      // inside Begin/End
    std::vector<std::uint32_t> table_;
    std::string error_;
};
