// A scriptable emulator for the virtual-I/O plug-in's tests: registers, sparse memory, parameters and
// the DCC channel are set up by the test, and the calls that matter are recorded.

#include "VioEmuScript.h"

#include "interfaces/IOrvEmuDx.h"
#include "modules/frame/OrvAPIBase.h"
#include "modules/frame/OrvEmuBase.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

class VioEmu;

class VioEmuDx final : public IOrvEmuDx {
public:
    explicit VioEmuDx(VioEmu& emu) : emu_(emu) {}
    const char* InterfaceName() override { return "IOrvEmuDx"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "VioEmuDx"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    void DxResetRead() override;
    void DxResetWrite() override;
    int DxRead(std::uint8_t* buf, std::uint32_t nbytes) override;
    int DxWrite(const std::uint8_t* buf, std::uint32_t nbytes) override;

private:
    VioEmu& emu_;
};

class VioEmu final : public OrvEmuBase, public IVioEmuScript {
public:
    VioEmu() : dx_(*this) {
        setName("VioEmu");
        setVersion(100);
    }

    IOrvInterface* AcquireInterface(const char* name) override {
        std::lock_guard guard(mutex_);
        if (name != nullptr && ::strcasecmp(name, "IOrvEmuDx") == 0)
            return dxOffered_ ? static_cast<IOrvInterface*>(&dx_) : nullptr;
        if (name != nullptr && ::strcasecmp(name, VIO_EMU_SCRIPT_NAME) == 0)
            return static_cast<IVioEmuScript*>(this);
        return OrvEmuBase::AcquireInterface(name);
    }
    void ReleaseInterface(IOrvInterface*) override {}
    const char* InterfaceName() override { return OrvEmuBase::InterfaceName(); }
    int InterfaceVersion() override { return OrvEmuBase::InterfaceVersion(); }
    const char* Name() override { return OrvEmuBase::Name(); }
    int Version() override { return OrvEmuBase::Version(); }

    int ParamGetValue(const char* name, char* buffer) override {
        std::lock_guard guard(mutex_);
        const auto it = params_.find(key(name));
        if (it == params_.end() || buffer == nullptr)
            return 0;
        std::snprintf(buffer, 100, "%s", it->second.c_str());
        return 1;
    }
    int ParamSet(const char* name, const char* value) override {
        std::lock_guard guard(mutex_);
        log("ParamSet " + std::string(name ? name : "") + "=" + (value ? value : ""));
        if (const auto refused = refused_.find(key(name)); refused != refused_.end()) {
            error_ = refused->second;
            return 0;
        }
        params_[key(name)] = value ? value : "";
        return 1;
    }
    std::uint32_t KivGetError(char* errStr) override {
        std::lock_guard guard(mutex_);
        if (errStr != nullptr)
            std::snprintf(errStr, 500, "%s", error_.c_str());
        error_.clear();
        return ORV_EMU_OK;
    }
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* list,
                                std::uint32_t* values) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            if (list[i] >= registerCount || list[i] == failedRegister_)
                return ORV_EMU_BAD_ARGUMENT;
            values[i] = registers_[list[i]];
        }
        return ORV_EMU_OK;
    }
    std::uint32_t CpuRegListSet(std::uint8_t count, const std::uint32_t* list,
                                const std::uint32_t* values) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            if (list[i] >= registerCount)
                return ORV_EMU_BAD_ARGUMENT;
            registers_[list[i]] = values[i];
        }
        return ORV_EMU_OK;
    }
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        std::lock_guard guard(mutex_);
        if (touchesFailed(addr, len))
            return ORV_EMU_LINK_FAILED;
        for (std::uint32_t i = 0; i < len; ++i) {
            const auto it = memory_.find(addr + i);
            buf[i] = it != memory_.end() ? it->second : 0;
        }
        return ORV_EMU_OK;
    }
    std::uint32_t MemWrite(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                           const std::uint8_t* buf) override {
        std::lock_guard guard(mutex_);
        if (touchesFailed(addr, len))
            return ORV_EMU_LINK_FAILED;
        for (std::uint32_t i = 0; i < len; ++i)
            memory_[addr + i] = buf[i];
        return ORV_EMU_OK;
    }
    std::uint32_t BreakSetAttr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr,
                               const std::uint32_t* attr) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "BreakSetAttr 0x%X 0x%X", addr[i], attr[i]);
            log(line);
        }
        return ORV_EMU_OK;
    }
    std::uint32_t BreakClr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "BreakClr 0x%X", addr[i]);
            log(line);
        }
        return ORV_EMU_OK;
    }

    // Script.
    void SetRegister(std::uint32_t number, std::uint32_t value) override {
        std::lock_guard guard(mutex_);
        if (number < registerCount)
            registers_[number] = value;
    }
    std::uint32_t Register(std::uint32_t number) override {
        std::lock_guard guard(mutex_);
        return number < registerCount ? registers_[number] : 0;
    }
    void FailRegister(std::uint32_t number) override {
        std::lock_guard guard(mutex_);
        failedRegister_ = number;
    }
    void WriteMemory(std::uint32_t address, const void* bytes, std::uint32_t count) override {
        std::lock_guard guard(mutex_);
        for (std::uint32_t i = 0; i < count; ++i)
            memory_[address + i] = static_cast<const std::uint8_t*>(bytes)[i];
    }
    void ReadMemory(std::uint32_t address, void* bytes, std::uint32_t count) override {
        std::lock_guard guard(mutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto it = memory_.find(address + i);
            static_cast<std::uint8_t*>(bytes)[i] = it != memory_.end() ? it->second : 0;
        }
    }
    void FailMemory(std::uint32_t from, std::uint32_t to) override {
        std::lock_guard guard(mutex_);
        failFrom_ = from;
        failTo_ = to;
    }
    void SetParam(const char* name, const char* value) override {
        std::lock_guard guard(mutex_);
        params_[key(name)] = value ? value : "";
    }
    void RefuseParam(const char* name, const char* errorText) override {
        std::lock_guard guard(mutex_);
        refused_[key(name)] = errorText ? errorText : "";
    }
    void OfferDx(bool offered) override {
        std::lock_guard guard(mutex_);
        dxOffered_ = offered;
    }
    void QueueTargetBytes(const void* bytes, std::uint32_t count) override {
        std::lock_guard guard(mutex_);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        targetChunks_.emplace_back(p, p + count);
    }
    void LimitWrites(int times, std::uint32_t limit) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < times; ++i)
            writeLimits_.push_back(limit);
    }
    std::uint32_t TakeHostBytes(void* buffer, std::uint32_t room) override {
        std::lock_guard guard(mutex_);
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(room, hostBytes_.size()));
        std::copy_n(hostBytes_.begin(), n, static_cast<std::uint8_t*>(buffer));
        hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + n);
        return n;
    }
    std::uint32_t HostByteCount() override {
        std::lock_guard guard(mutex_);
        return static_cast<std::uint32_t>(hostBytes_.size());
    }
    int NegatedWrites() override {
        std::lock_guard guard(mutex_);
        return negatedWrites_;
    }
    int TargetChunksLeft() override {
        std::lock_guard guard(mutex_);
        return static_cast<int>(targetChunks_.size());
    }
    int CallLog(char* buffer, int size) override {
        std::lock_guard guard(mutex_);
        if (buffer == nullptr || size < 1)
            return 0;
        const int n = std::min(size - 1, static_cast<int>(callLog_.size()));
        std::memcpy(buffer, callLog_.data(), static_cast<std::size_t>(n));
        buffer[n] = '\0';
        return n;
    }
    void ClearCallLog() override {
        std::lock_guard guard(mutex_);
        callLog_.clear();
    }

    // The channel.
    void resetRead() {
        std::lock_guard guard(mutex_);
        log("DxResetRead");
    }
    void resetWrite() {
        std::lock_guard guard(mutex_);
        log("DxResetWrite");
    }
    int read(std::uint8_t* buf, std::uint32_t nbytes) {
        std::lock_guard guard(mutex_);
        if (targetChunks_.empty())
            return 0;
        std::vector<std::uint8_t>& chunk = targetChunks_.front();
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(nbytes, chunk.size()));
        std::copy_n(chunk.begin(), n, buf);
        chunk.erase(chunk.begin(), chunk.begin() + n);
        if (chunk.empty())
            targetChunks_.pop_front();
        return static_cast<int>(n);
    }
    int write(const std::uint8_t* buf, std::uint32_t nbytes) {
        std::lock_guard guard(mutex_);
        auto length = static_cast<std::int32_t>(nbytes);
        if (length < 0) {
            ++negatedWrites_;
            length = -length;
        }
        auto n = static_cast<std::uint32_t>(length);
        if (!writeLimits_.empty()) {
            n = std::min(n, writeLimits_.front());
            writeLimits_.pop_front();
        }
        hostBytes_.insert(hostBytes_.end(), buf, buf + n);
        return static_cast<int>(n);
    }

private:
    static std::string key(const char* name) {
        std::string k = name ? name : "";
        for (char& c : k)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    }
    bool touchesFailed(std::uint32_t addr, std::uint32_t len) const {
        const std::uint64_t end = std::uint64_t{addr} + len;
        return failFrom_ < failTo_ && addr < failTo_ && end > failFrom_;
    }
    void log(const std::string& line) { callLog_ += line + "\n"; }

    std::mutex mutex_;
    VioEmuDx dx_;
    bool dxOffered_ = true;
    // The ARM core registers 0 to 15 and the status register 16.
    static constexpr std::uint32_t registerCount = 17;
    std::uint32_t registers_[registerCount] = {};
    std::uint32_t failedRegister_ = 99;
    std::map<std::uint32_t, std::uint8_t> memory_;
    std::uint32_t failFrom_ = 0;
    std::uint32_t failTo_ = 0;
    std::map<std::string, std::string> params_;
    std::map<std::string, std::string> refused_;
    std::string error_;
    std::deque<std::vector<std::uint8_t>> targetChunks_;
    std::deque<std::uint32_t> writeLimits_;
    std::vector<std::uint8_t> hostBytes_;
    int negatedWrites_ = 0;
    std::string callLog_;
};

void VioEmuDx::DxResetRead() {
    emu_.resetRead();
}
void VioEmuDx::DxResetWrite() {
    emu_.resetWrite();
}
int VioEmuDx::DxRead(std::uint8_t* buf, std::uint32_t nbytes) {
    return emu_.read(buf, nbytes);
}
int VioEmuDx::DxWrite(const std::uint8_t* buf, std::uint32_t nbytes) {
    return emu_.write(buf, nbytes);
}

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<VioEmu, IOrvEmu>(record, IORV_EMU_NAME, "VioEmu");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
