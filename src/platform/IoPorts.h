#pragma once
// Processor I/O ports for a board on the ISA-style bus. A program reaches them only when its setting
// names a port range ("KIV_IO_PORTS", "first-last", hexadecimal with 0x or decimal) that covers the
// board and the process may use the ports; otherwise nothing is read or written. Simulated boards
// stand behind the same service.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct IoPortRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// What carries the accesses: the machine's ports, or a simulated board.
class IoPortBackend {
public:
    virtual ~IoPortBackend() = default;
    // True when the process may use the ports of the range.
    virtual bool grant(const IoPortRange& range) = 0;
    virtual std::uint16_t read16(std::uint16_t port) = 0;
    virtual void write16(std::uint16_t port, std::uint16_t value) = 0;
};

constexpr const char* IO_PORTS_SETTING = "KIV_IO_PORTS";

std::optional<IoPortRange> parseIoPortRange(std::string_view text);

class IoPorts {
public:
    // Ports [base, base + span). False, with the reason, when the setting is missing, malformed or does
    // not cover them, or the process may not use them.
    bool open(std::uint16_t base, std::uint32_t span, std::string* why = nullptr);
    void close() { granted_.reset(); }
    bool granted() const { return granted_.has_value(); }

    // Accesses outside the granted ports are dropped; a dropped read answers 0xFFFF, as a bus
    // without a board does.
    std::uint16_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint16_t value);

    // The backend every IoPorts uses from now on; null restores the machine's ports.
    static void setBackend(IoPortBackend* backend);

private:
    bool inRange(std::uint16_t port) const;
    std::optional<IoPortRange> granted_;
};

} // namespace platform
