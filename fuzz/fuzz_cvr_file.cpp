// Coverage files as `load` reads them, plain and negative, followed by a listing of what was read; and
// the coverage server's granule loading under monitor answers taken from the same bytes, true or not.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzInputFile.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "interfaces/IOrvCvrg.h"

namespace {
class ScriptMonitor : public IOrvCvrgMon {
public:
    ScriptMonitor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const char* InterfaceName() override { return "IOrvCvrgMon"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "ScriptMonitor"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int Refresh() override { return 1; }
    int Query8() override { return 1; }
    int Enable() override { return 1; }
    int Disable() override { return 1; }
    int Query11() override { return 0; }
    int Clear() override { return 1; }
    int ClearMap() override { return 1; }
    bool IsRangeLoaded(std::uint32_t, std::uint32_t) override { return byte() & 1; }
    bool IsCovered(std::uint32_t) override { return byte() & 1; }
    bool FindRange(bool, std::uint32_t from, std::uint32_t to, std::uint32_t* found) override {
        if (!(byte() & 1))
            return false;
        // Mostly inside the window asked for, sometimes anywhere.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        const std::uint32_t low = from < to ? from : to;
        const std::uint32_t span = (from < to ? to - from : from - to) + 1;
        *found = (value & 0x80000000u) ? value : low + (span != 0 ? value % span : value);
        return true;
    }

private:
    std::uint8_t byte() { return size_ == 0 ? 0 : data_[at_++ % size_]; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void listAll(OrvCvrgServer& server) {
    std::ostringstream out;
    server.Execute("stat", &out);
    server.Execute("list", &out);
    server.Execute("list 0 0xFFFFF /neg", &out);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzInputFile file("cvr_file");
    const char* path = file.write(data, size);
    if (path == nullptr)
        return 0;
    {
        ScriptMonitor monitor(nullptr, 0);
        OrvCvrgServer server;
        server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
        server.LinkAttach("IOrvXTrace", &monitor);
        server.Execute("enable", nullptr);
        server.Execute((std::string("load ") + path).c_str(), nullptr);
        listAll(server);
    }
    {
        ScriptMonitor monitor(data, size);
        OrvCvrgServer server;
        server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
        server.Execute("enable", nullptr);
        listAll(server);
        std::uint32_t start = 0xFFFFF;
        std::uint32_t end = 0;
        server.FindRange(-1, start, end);
    }
    return 0;
}
