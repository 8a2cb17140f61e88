/*
 * Names the 80186 registers as symbols and gives two accessors the age of their values. The CPU
 * accessor enters its whole register table while it is constructed; the PCB accessor's constructor
 * enters nothing. Both take a key on their gate for each age query and answer 0 when nothing is
 * connected.
 */
#include "KivSym/KivSymAccCPU186.h"
#include "KivSym/KivSymAccPCB186.h"

#include <algorithm>

namespace {

// The number is the encoding, not the place in the table: bx is 3 although it stands second, and
// cx is 1.
struct CpuRegister {
    const char* name;
    std::uint32_t number;
    std::int32_t bits;
};

// The 8086 encoding: word registers 0-7, byte registers 8-15, segment registers 0x10-0x13, then the
// instruction pointer, the flags word and each flag bit as a register of its own.
constexpr CpuRegister cpuRegisters[] = {
    {"ax", 0x00, 16},  {"bx", 0x03, 16},  {"cx", 0x01, 16},   {"dx", 0x02, 16},    {"sp", 0x04, 16},
    {"bp", 0x05, 16},  {"si", 0x06, 16},  {"di", 0x07, 16},   {"ds", 0x13, 16},    {"es", 0x10, 16},
    {"ss", 0x12, 16},  {"cs", 0x11, 16},  {"ip", 0x30, 16},   {"fl", 0x31, 16},    {"al", 0x08, 8},
    {"ah", 0x0C, 8},   {"bl", 0x0B, 8},   {"bh", 0x0F, 8},    {"cl", 0x09, 8},     {"ch", 0x0D, 8},
    {"dl", 0x0A, 8},   {"dh", 0x0E, 8},   {"fl_ov", 0x40, 1}, {"fl_dir", 0x41, 1}, {"fl_ei", 0x42, 1},
    {"fl_s", 0x43, 1}, {"fl_z", 0x44, 1}, {"fl_ac", 0x45, 1}, {"fl_p", 0x46, 1},   {"fl_c", 0x47, 1},
};

} // namespace

KivSymAccCPU186::KivSymAccCPU186(std::string_view name)
    : KivSymAccWithWrite(name, 0), cpu_(std::string(name) + ".cpu") {
    for (const CpuRegister& r : cpuRegisters) {
        // A scratch key for each register, dropped after the call. The address word packs the
        // space into the high 16 bits and the address kind into the low 16.
        KivExprValue key;
        defineSymbol(&key, r.name, r.number, (std::uint32_t(CPU_SPACE_REG) << 16) | CPU_ADDR_REGISTER, r.bits,
                     0, false);
    }
}

KivSymAccCPU186::~KivSymAccCPU186() {
    shutdown();
}

std::uint32_t KivSymAccCPU186::getDataAge(KivExprValue*) {
    KivKey<KivLoCpu> cpu(cpu_);
    return cpu ? cpu->getStateAge() : 0;
}

KivSymAccPCB186::KivSymAccPCB186(std::string_view name)
    : KivSymAccWithWrite(name, 1), dataSrc_(std::string(name) + ".dataSrc") {}

KivSymAccPCB186::~KivSymAccPCB186() {
    shutdown();
}

std::uint32_t KivSymAccPCB186::getDataAge(KivExprValue*) {
    KivKey<KivDataSrc> source(dataSrc_);
    // The larger of the two stamps, so that a newer value of either one shows.
    return source ? std::max(source->getDataKivAsk(0, 0), source->getAttrKivAsk(0, 0)) : 0;
}
