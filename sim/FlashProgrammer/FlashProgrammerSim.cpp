/*
 * Simulates a flash programmer over byte arrays in memory. A device type is defined in the shared
 * state, Configure selects it and places it at an address, and Erase, Program and Read then work
 * on its bytes between Begin and End. These three log the call, look for an injected fault, check
 * the range, and only then touch the flash. Success is a null return, and failure is a text kept
 * in the programmer object. The state's recursive mutex guards flash contents, call record and
 * faults, so several programmer objects can share one state.
 */
#include "FlashProgrammerSim.h"

#include "interfaces/IOrvEmu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {

// Upper-case digits without padding, such as 0x400000. Tests compare call records as text, so this
// format is part of what they rely on.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The furthest end over all entries, so they may come in any order or leave gaps. One entry of 8
// sectors of 0x1000 at offset 0 gives 0x8000; no entries give 0. The 64-bit arithmetic keeps count
// times size from wrapping.
std::uint64_t deviceEnd(const std::vector<FlashGeometryEntry>& geometry) {
    std::uint64_t end = 0;
    for (const FlashGeometryEntry& entry : geometry)
        end = std::max(end, std::uint64_t{entry.offset} + std::uint64_t{entry.count} * entry.size);
    return end;
}

// A device larger than this is a test's mistake, not something to allocate.
constexpr std::uint64_t largestDevice = 64u << 20;

} // namespace

FlashProgrammerState::FlashProgrammerState() = default;

void FlashProgrammerState::defineType(const std::string& name, std::uint32_t defaultAddress,
                                      std::vector<FlashGeometryEntry> geometry) {
    std::lock_guard lock(mutex);
    Device& device = types[name];
    device.defaultAddress = defaultAddress;
    device.base = defaultAddress;
    // The size must be worked out before the geometry is moved away below. A type without geometry
    // gets no bytes, so an operation with a nonzero length on it is refused as out of range.
    device.bytes.assign(static_cast<std::size_t>(std::min(deviceEnd(geometry), largestDevice)), 0xFF);
    device.geometry = std::move(geometry);
}

// An unknown name changes nothing. Turning "EraseSectors" off also changes how Program behaves,
// not just what HasFeature reports.
void FlashProgrammerState::setFeature(const std::string& name, bool on) {
    std::lock_guard lock(mutex);
    if (name == "EraseSectors")
        eraseSectors = on;
    else if (name == "ReadBlock")
        readBlock = on;
    else if (name == IORV_FLASH_GEO_NAME)
        geometryOffered = on;
}

// Setting a fault again replaces both the text and the remaining count.
void FlashProgrammerState::setFault(const std::string& operation, const std::string& text, int after) {
    std::lock_guard lock(mutex);
    if (text.empty())
        faults.erase(operation);
    else
        faults[operation] = {text, after};
}

// The caller must hold the mutex. With a count of 1 the first call passes and lowers it to 0, and
// the second and all later ones fail until the fault is removed. Operations ask here before
// checking their arguments, so a call refused for a bad range uses up a count too. The returned
// pointer belongs to the fault entry, which is why callers copy it through fail.
const char* FlashProgrammerState::fault(const std::string& operation) {
    auto it = faults.find(operation);
    if (it == faults.end())
        return nullptr;
    if (it->second.after > 0) {
        --it->second.after;
        return nullptr;
    }
    return it->second.text.c_str();
}

// Addresses are relative to the base of the last Configure, so a device moved there is read at its
// new address.
std::vector<std::uint8_t> FlashProgrammerState::flash(const std::string& type, std::uint32_t address,
                                                      std::uint32_t length) {
    std::lock_guard lock(mutex);
    auto it = types.find(type);
    if (it == types.end())
        return {};
    std::vector<std::uint8_t> bytes(length, 0xFF);
    const Device& device = it->second;
    for (std::uint32_t i = 0; i < length; ++i) {
        // Widened to 64 bits so that a range running past 0xFFFFFFFF does not wrap round to low
        // addresses.
        const std::uint64_t at = std::uint64_t{address} + i;
        if (at >= device.base && at - device.base < device.bytes.size())
            bytes[i] = device.bytes[static_cast<std::size_t>(at - device.base)];
    }
    return bytes;
}

// Stores bytes directly instead of clearing bits as Program does, and neither records a call nor
// writes to the emulator. Bytes outside the device are dropped.
void FlashProgrammerState::preset(const std::string& type, std::uint32_t address,
                                  const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex);
    auto it = types.find(type);
    if (it == types.end())
        return;
    Device& device = it->second;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint64_t at = std::uint64_t{address} + i;
        if (at >= device.base && at - device.base < device.bytes.size())
            device.bytes[static_cast<std::size_t>(at - device.base)] = bytes[i];
    }
}

std::vector<std::string> FlashProgrammerState::takeCalls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
}

// The base address of each type stays as last configured, and programmer objects keep their own
// configuration and open session.
void FlashProgrammerState::clearSession() {
    std::lock_guard lock(mutex);
    calls.clear();
    faults.clear();
    ramOptions.clear();
    eraseSectors = readBlock = geometryOffered = true;
}

OrvFlashDll::OrvFlashDll(FlashProgrammerState& state) : state_(state) {}

// Names match regardless of case. The returned objects are members of this programmer, so they
// live exactly as long as it does and releasing them needs no work.
IOrvInterface* OrvFlashDll::AcquireInterface(const char* interfaceName) {
    if (interfaceName == nullptr)
        return nullptr;
    std::lock_guard lock(state_.mutex);
    if (::strcasecmp(interfaceName, IORV_FLASH_GEO_NAME) == 0)
        return state_.geometryOffered ? &geo_ : nullptr;
    if (::strcasecmp(interfaceName, IORV_FLASH_PROG_NAME) == 0)
        return &prog_;
    return nullptr;
}

void OrvFlashDll::ReleaseInterface(IOrvInterface*) {}

// The object must really be an IOrvEmu when attached under that name, since the cast from void*
// cannot check it. Passing null detaches it. Other names are only recorded.
void OrvFlashDll::Attach(const char* interfaceName, void* object) {
    std::lock_guard lock(state_.mutex);
    const std::string name = interfaceName != nullptr ? interfaceName : "";
    state_.calls.push_back("Attach " + name + (object != nullptr ? "" : " none"));
    if (name == IORV_EMU_NAME)
        emulator_ = static_cast<IOrvEmu*>(object);
    else if (name == "IOrvTerminal")
        terminal_ = object;
}

// The returned text stays valid until the next failure on this object overwrites it.
const char* OrvFlashDll::fail(std::string text) {
    error_ = std::move(text);
    return error_.c_str();
}

// The old configuration is dropped first, so a failed call leaves no device selected. Parameters
// that do not start with 0x leave the device at its default address.
const char* OrvFlashDll::Configure(const char* typeName, const char* parameters) {
    std::lock_guard lock(state_.mutex);
    const std::string type = typeName != nullptr ? typeName : "";
    const std::string text = parameters != nullptr ? parameters : "";
    state_.calls.push_back("Configure " + type + " " + text);
    configured_.clear();
    table_.clear();
    if (const char* fault = state_.fault("Configure"))
        return fail(fault);
    auto it = state_.types.find(type);
    if (it == state_.types.end())
        return fail("unknown flash type " + type + "\n");
    FlashProgrammerState::Device& device = it->second;
    device.base = device.defaultAddress;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        char* end = nullptr;
        const unsigned long long address = std::strtoull(text.c_str() + 2, &end, 16);
        // No digits after the prefix, or a value beyond 32 bits, is refused. Text after the digits
        // is ignored.
        if (end == text.c_str() + 2 || address > 0xFFFFFFFFull)
            return fail("bad device address in " + text);
        device.base = static_cast<std::uint32_t>(address);
    }
    configured_ = type;
    if (!device.geometry.empty()) {
        // Layout: the entry count, four words per entry with an absolute start address, then a row
        // of zeros. An entry {8, 0x1000, 0} at base 0x400000 gives 1, 8, 0x1000, 0x400000, 0, 0,
        // 0, 0, 0.
        table_.push_back(static_cast<std::uint32_t>(device.geometry.size()));
        for (const FlashGeometryEntry& entry : device.geometry)
            table_.insert(table_.end(), {entry.count, entry.size, device.base + entry.offset, 0});
        table_.insert(table_.end(), {0, 0, 0, 0});
    }
    return nullptr;
}

// Flash contents, ram options and attached objects survive.
void OrvFlashDll::Reset() {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back("Reset");
    configured_.clear();
    table_.clear();
    open_ = false;
}

// Only the option's name is kept; its value is ignored. A call that meets a fault is recorded as a
// call but not as a ram option.
const char* OrvFlashDll::SetOption(const char* option, const char*) {
    std::lock_guard lock(state_.mutex);
    const std::string text = option != nullptr ? option : "";
    state_.calls.push_back("SetOption " + text);
    if (const char* fault = state_.fault("SetOption"))
        return fail(fault);
    state_.ramOptions.push_back(text);
    return nullptr;
}

void OrvFlashDll::Begin() {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back("Begin");
    open_ = true;
}

void OrvFlashDll::End() {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back("End");
    open_ = false;
}

// The caller must hold the mutex. Configure has already found the type, so the lookup by name does
// not add one.
FlashProgrammerState::Device* OrvFlashDll::deviceFor(std::uint32_t address, std::uint32_t length) {
    if (configured_.empty()) {
        fail("no flash device configured");
        return nullptr;
    }
    if (!open_) {
        fail("flash operation outside Begin/End");
        return nullptr;
    }
    FlashProgrammerState::Device& device = state_.types[configured_];
    const std::uint64_t end = std::uint64_t{address} + length;
    // The first test guarantees that the subtraction cannot go below zero. With base 0x400000 and
    // 0x8000 bytes, address 0x407000 with length 0x1000 just fits, while 0x1001 is refused.
    if (address < device.base || end - device.base > device.bytes.size()) {
        fail("address " + hex(address) + " length " + hex(length) + " outside the flash device\n");
        return nullptr;
    }
    return &device;
}

// Sends what the flash now holds rather than what the caller passed, so the emulator also sees the
// result of programming over unerased bytes.
void OrvFlashDll::mirror(const FlashProgrammerState::Device& device, std::uint32_t address,
                         std::uint32_t length) {
    if (emulator_ != nullptr && length > 0)
        emulator_->MemWrite(0, 0, address, length, device.bytes.data() + (address - device.base));
}

const char* OrvFlashDll::Program(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back("Program " + hex(address) + " " + hex(length));
    if (const char* fault = state_.fault("Program"))
        return fail(fault);
    FlashProgrammerState::Device* device = deviceFor(address, length);
    if (device == nullptr)
        return error_.c_str();
    if (data == nullptr && length > 0)
        return fail("no data");
    std::uint8_t* flash = device->bytes.data() + (address - device->base);
    if (!state_.eraseSectors) {
        // Without a separate erase step the programmer erases the sectors it is about to program.
        const std::uint32_t to = address + length;
        for (const FlashGeometryEntry& entry : device->geometry)
            for (std::uint32_t s = 0; s < entry.count; ++s) {
                const std::uint64_t start =
                    std::uint64_t{device->base} + entry.offset + std::uint64_t{s} * entry.size;
                // Half-open ranges overlap. With sectors of 0x1000 from 0x400000, programming
                // 0x200 bytes at 0x400F00 erases the first two sectors whole, including bytes
                // outside the programmed range.
                if (start < to && address < start + entry.size)
                    std::memset(device->bytes.data() + (start - device->base), 0xFF, entry.size);
            }
    }
    for (std::uint32_t i = 0; i < length; ++i)
        flash[i] &= data[i];
    mirror(*device, address, length);
    return nullptr;
}

// Clears exactly the range asked for, without rounding to sector bounds.
const char* OrvFlashDll::Erase(std::uint32_t address, std::uint32_t length) {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back("Erase " + hex(address) + " " + hex(length));
    if (const char* fault = state_.fault("Erase"))
        return fail(fault);
    FlashProgrammerState::Device* device = deviceFor(address, length);
    if (device == nullptr)
        return error_.c_str();
    std::memset(device->bytes.data() + (address - device->base), 0xFF, length);
    mirror(*device, address, length);
    return nullptr;
}

// Works whatever the "ReadBlock" switch says; that switch affects only the answer of HasFeature.
const char* OrvFlashDll::Read(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
    std::lock_guard lock(state_.mutex);
    state_.calls.push_back("Read " + hex(address) + " " + hex(length));
    if (const char* fault = state_.fault("Read"))
        return fail(fault);
    FlashProgrammerState::Device* device = deviceFor(address, length);
    if (device == nullptr)
        return error_.c_str();
    if (buffer == nullptr && length > 0)
        return fail("no buffer");
    std::memcpy(buffer, device->bytes.data() + (address - device->base), length);
    return nullptr;
}

int OrvFlashDll::HasFeature(int, const char* feature) {
    std::lock_guard lock(state_.mutex);
    const std::string name = feature != nullptr ? feature : "";
    state_.calls.push_back("HasFeature " + name);
    // Only the low byte counts: the higher bits are noise a caller must ignore.
    const int noise = 0x5A00;
    // Gives 0x5A01 when on and 0x5A00 when off, so a caller testing the whole value for nonzero
    // would take both as yes.
    if (name == "EraseSectors")
        return noise | (state_.eraseSectors ? 1 : 0);
    if (name == "ReadBlock")
        return noise | (state_.readBlock ? 1 : 0);
    return noise;
}

// The pointer leads into the programmer's own table, so it must not be used after the next
// Configure or Reset.
const std::uint32_t* OrvFlashDll::Geo::Geometry(int which) {
    std::lock_guard lock(owner_.state_.mutex);
    if (which != 0 || owner_.table_.empty())
        return nullptr;
    return owner_.table_.data();
}

// A result of 0 can mean no configured device or a device that starts at address 0.
std::uint32_t OrvFlashDll::Prog::DeviceInfo(int which) {
    std::lock_guard lock(owner_.state_.mutex);
    if (which != ORV_FLASH_INFO_START || owner_.configured_.empty())
        return 0;
    return owner_.state_.types[owner_.configured_].base;
}
