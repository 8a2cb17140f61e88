// Coverage files as `load` reads them, plain and negative, followed by a listing of what was read; and
// the coverage server's granule loading over emulator coverage memory made of the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzInputFile.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "StubCvrgMon.h"

namespace {
// The emulator's coverage memory as the input's bits, spread over the 1 MB space by a stride of 16 or more
// addresses that the first byte picks; granules count as loaded once a walk has touched them, as the
// emulator's map keeps them.
class ScriptMonitor : public StubCvrgMon {
public:
    static constexpr std::uint32_t top = 0xFFFFF;

    ScriptMonitor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        shift_ = size > 0 ? 4 + data[0] % 12 : 4;
    }

    int Clear() override { return ClearMap(); }
    int ClearMap() override {
        for (bool& granule : loaded_)
            granule = false;
        loadedCount_ = 0;
        return 1;
    }
    bool IsRangeLoaded(std::uint32_t first, std::uint32_t last) override {
        if (first > top)
            return false;
        if (loadedCount_ == 1024)
            return true;
        for (std::uint32_t g = first >> 10; g <= (std::min(last, top) >> 10); ++g)
            if (!loaded_[g])
                return false;
        return true;
    }
    bool IsCovered(std::uint32_t address) override { return address <= top && covered(address); }
    bool FindRange(bool wanted, std::uint32_t from, std::uint32_t to, std::uint32_t* found) override {
        from = std::min(from, top);
        to = std::min(to, top);
        for (std::uint32_t a = from;; a += from <= to ? 1 : -1) {
            if (covered(a) == wanted) {
                *found = a;
                return true;
            }
            if (a == to)
                return false;
        }
    }

private:
    bool covered(std::uint32_t address) {
        if (!loaded_[address >> 10]) {
            loaded_[address >> 10] = true;
            ++loadedCount_;
        }
        if (size_ < 2)
            return false;
        const std::size_t bit = (address >> shift_) % ((size_ - 1) * 8);
        return (data_[1 + bit / 8] >> (bit % 8)) & 1;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    unsigned shift_ = 0;
    bool loaded_[1024] = {};
    int loadedCount_ = 0;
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
        // A trace module feeds this one: nothing is read from the monitor.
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
