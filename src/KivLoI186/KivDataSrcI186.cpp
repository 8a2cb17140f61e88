/*
 * Turns block reads and writes of a data source into single register or port accesses on the CPU
 * layer. Each method hands withCpu a function that walks the buffer, in which words lie low byte
 * first. An access reported as failed ends the walk with -1, and what was already transferred
 * stays: registers or ports written before the failure are not put back.
 */
#include "KivLoI186/KivDataSrcI186.h"

#include "core/KivframeDebug.h"

namespace {

std::uint16_t word(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// 0x1234 is stored as 0x34, 0x12; bits above the low 16 are dropped.
void putWord(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

std::int32_t KivDataSrcI186Cpu::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                         std::uint32_t) {
    return withCpu([&](KivLoCpu& cpu) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // address is a register id and count a number of registers, so the buffer needs 2 * count
        // bytes. A byte register takes up a whole word here too.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t value = 0;
            if (!cpu.getRegister(address + i, value)) {
                KIV_LOG(2, "Cannot read register");
                return -1;
            }
            putWord(out + 2 * i, value);
        }
        return 1;
    });
}

std::int32_t KivDataSrcI186Cpu::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                          std::uint32_t, std::uint32_t, std::uint32_t) {
    return withCpu([&](KivLoCpu& cpu) {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!cpu.setRegister(address + i, word(in + 2 * i))) {
                KIV_LOG(2, "Cannot write register");
                return -1;
            }
        }
        return 1;
    });
}

KivDataSrcI186IO::KivDataSrcI186IO(std::string_view name) : KivDataSrcCpuBase(name, 1) {
    // Covers every 16-bit port number, the same range the masks in readData and writeData wrap to.
    attributes().changeAttr(0, 0xFFFF, 0, 0);
}

std::int32_t KivDataSrcI186IO::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                        std::uint32_t) {
    return withCpu([&](KivLoCpu& cpu) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (count > 0) {
            // Three bytes at 0x20 become a word access at 0x20 and a byte access at 0x22. The mask
            // takes a block past the end back to port 0: four bytes at 0xFFFE touch 0xFFFE and
            // then 0.
            const std::uint32_t width = count >= 2 ? 2 : 1;
            const std::int32_t value = cpu.control(KivLoCpu::READ_PORT, width, address & 0xFFFF, 0, 0);
            if (width == 2)
                putWord(out, static_cast<std::uint32_t>(value));
            else
                out[0] = static_cast<std::uint8_t>(value);
            address += width;
            out += width;
            count -= width;
        }
        return 1;
    });
}

std::int32_t KivDataSrcI186IO::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                         std::uint32_t, std::uint32_t, std::uint32_t) {
    return withCpu([&](KivLoCpu& cpu) {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        while (count > 0) {
            const std::uint32_t width = count >= 2 ? 2 : 1;
            const std::uint32_t value = width == 2 ? word(in) : in[0];
            // control answers 0 for a refused write, which ends the block here.
            if (cpu.control(KivLoCpu::WRITE_PORT, width, address & 0xFFFF, value, 0) == 0)
                return -1;
            address += width;
            in += width;
            count -= width;
        }
        return 1;
    });
}

std::int32_t KivDataSrcI186Pcb::readData(std::uint32_t address, std::uint32_t count, void* buffer,
                                         std::uint32_t) {
    return withCpu([&](KivLoCpu186& cpu) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (count > 0) {
            std::uint32_t value = 0;
            if (!cpu.readPort(address, value))
                return -1;
            // An odd last byte takes the low half of the register at that offset. The break
            // matters: count is unsigned, and 1 - 2 would wrap to a huge value and keep the loop
            // going.
            if (count == 1) {
                out[0] = static_cast<std::uint8_t>(value);
                break;
            }
            putWord(out, value);
            address += 2;
            out += 2;
            count -= 2;
        }
        return 1;
    });
}

std::int32_t KivDataSrcI186Pcb::writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                                          std::uint32_t, std::uint32_t, std::uint32_t) {
    return withCpu([&](KivLoCpu186& cpu) {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        while (count > 0) {
            // A single last byte goes out zero-extended as a full 16-bit register value: 0x5A is
            // written as 0x005A.
            const std::uint16_t value = count == 1 ? in[0] : word(in);
            if (!cpu.writePort(address, value)) {
                KIV_LOG(2, "Cannot write register");
                return -1;
            }
            address += 2;
            if (count == 1)
                break;
            in += 2;
            count -= 2;
        }
        return 1;
    });
}
