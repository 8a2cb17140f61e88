#pragma once
// The 80186 CPU registers, I/O ports and peripheral control block as data sources: register numbers in
// 16-bit units, ports in bytes (read and written a word at a time while two bytes remain), and the
// peripheral block in bytes over its 16-bit registers. Results: 1 done, -1 failed.

#include <cstdint>
#include <string_view>

#include "KivLo/KivDataSrcCpuBase.h"
#include "KivLoI186/KivLoCpu186.h"

class KivDataSrcI186Cpu : public KivDataSrcCpuBase<KivLoCpu> {
public:
    explicit KivDataSrcI186Cpu(std::string_view name) : KivDataSrcCpuBase(name, 2) {}

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;
};

class KivDataSrcI186IO : public KivDataSrcCpuBase<KivLoCpu> {
public:
    explicit KivDataSrcI186IO(std::string_view name);

    // The port read answers the data itself, 0 when it failed, so a read always succeeds.
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;
};

class KivDataSrcI186Pcb : public KivDataSrcCpuBase<KivLoCpu186> {
public:
    explicit KivDataSrcI186Pcb(std::string_view name) : KivDataSrcCpuBase(name, 1) {}

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;
};
