#include "IoPorts.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <unistd.h>

namespace platform {

namespace {

// The machine's ports through the kernel's port device: opening it read-write is the permission check,
// so a process without the right to raw I/O is refused instead of faulting.
class MachinePorts : public IoPortBackend {
public:
    ~MachinePorts() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool grant(const IoPortRange&) override {
        std::lock_guard lock(mutex_);
        if (fd_ < 0)
            fd_ = ::open("/dev/port", O_RDWR | O_CLOEXEC);
        return fd_ >= 0;
    }
    std::uint16_t read16(std::uint16_t port) override {
        std::uint8_t bytes[2] = {0xFF, 0xFF};
        if (fd_ < 0 || ::pread(fd_, bytes, 2, port) != 2)
            return 0xFFFF;
        return std::uint16_t(bytes[0] | bytes[1] << 8);
    }
    void write16(std::uint16_t port, std::uint16_t value) override {
        const std::uint8_t bytes[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
        if (fd_ >= 0)
            (void)::pwrite(fd_, bytes, 2, port);
    }

private:
    std::mutex mutex_;
    int fd_ = -1;
};

} // namespace
} // namespace platform

// The backend a program installed. A library the program loads at run time carries its own copy of
// this layer; it takes the program's place when the program makes it visible, so one process has one
// port service.
extern "C" {
__attribute__((visibility("default"))) platform::IoPortBackend* kiv_io_port_backend = nullptr;
}

namespace platform {
namespace {

IoPortBackend*& installed() {
    static IoPortBackend** const slot = [] {
        void* shared = ::dlsym(RTLD_DEFAULT, "kiv_io_port_backend");
        return shared ? static_cast<IoPortBackend**>(shared) : &kiv_io_port_backend;
    }();
    return *slot;
}

IoPortBackend& backend() {
    // Never destroyed: a driver may still close its board from a static destructor at exit, after
    // statics built later than its own are gone. Kept out of the heap, so a library unloaded with it
    // leaves no allocation behind; the kernel closes the port device with the process.
    alignas(MachinePorts) static unsigned char storage[sizeof(MachinePorts)];
    static MachinePorts* const machine = new (storage) MachinePorts;
    IoPortBackend* b = installed();
    return b ? *b : *machine;
}

std::optional<std::uint32_t> number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    int radix = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * std::uint32_t(radix) + std::uint32_t(digit);
        if (value > 0xFFFF)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<IoPortRange> parseIoPortRange(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto first = number(text.substr(0, dash));
    const auto last = number(text.substr(dash + 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    return IoPortRange{*first, *last};
}

void IoPorts::setBackend(IoPortBackend* backend) {
    installed() = backend;
}

bool IoPorts::open(std::uint16_t base, std::uint32_t span, std::string* why) {
    granted_.reset();
    const auto fail = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    const char* setting = std::getenv(IO_PORTS_SETTING);
    if (!setting || !*setting)
        return fail("no port range is set (KIV_IO_PORTS)");
    const auto range = parseIoPortRange(setting);
    if (!range)
        return fail("the port range setting is malformed (KIV_IO_PORTS)");
    if (span == 0 || base < range->first || std::uint64_t(base) + span - 1 > range->last)
        return fail("the board's ports lie outside the permitted range");
    const IoPortRange wanted{base, std::uint32_t(base + span - 1)};
    if (!backend().grant(wanted))
        return fail("this process may not use I/O ports");
    granted_ = wanted;
    return true;
}

bool IoPorts::inRange(std::uint16_t port) const {
    // A 16-bit access touches two ports.
    return granted_ && port >= granted_->first && std::uint32_t(port) + 1 <= granted_->last;
}

std::uint16_t IoPorts::read(std::uint16_t port) {
    return inRange(port) ? backend().read16(port) : 0xFFFF;
}

void IoPorts::write(std::uint16_t port, std::uint16_t value) {
    if (inRange(port))
        backend().write16(port, value);
}

} // namespace platform
