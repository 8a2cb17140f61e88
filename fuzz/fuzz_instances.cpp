// The shared block of the instance registry, as another process may have left it: the fuzz bytes are the
// block's data when this process registers, walks the records, reads and sets shared values, and again
// when it answers a command and leaves.

#include "FuzzSupport.h"

#include "core/OrvMultiApp.h"
#include "core/OrvShMem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The fuzz bytes over the block's data, zeros behind them.
void fill(OrvShMem* block, const std::uint8_t* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(OrvShMem::Data(block));
    const std::size_t room = static_cast<std::size_t>(std::max(OrvShMem::Size(block), 0));
    std::memset(bytes, 0, room);
    std::memcpy(bytes, data, std::min(size, room));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Named objects of this process's own, so that no running debugger meets them.
    static const bool ownFolder = [] {
        ::setenv("KIV_NAMED_OBJECTS", fuzz::scratchFolder().c_str(), 1);
        return true;
    }();
    (void)ownFolder;

    // A block of the input's own size, as another program may have created it.
    const auto blockSize = static_cast<std::int32_t>(std::clamp<std::size_t>(size, 4, 16384));
    OrvShMem* block = OrvShMem::Open(OrvMultiApp::blockName, blockSize);
    if (!block)
        std::abort(); // the previous input's block outlived every handle
    fill(block, data, size);
    OrvShMem::Unlock(block);
    {
        OrvMultiApp registry(1);
        if (registry.Lock(1000)) {
            std::uint8_t record[256];
            int visited = 0;
            for (int offset = registry.FindFirst(0); offset >= 0 && visited < 256;
                 offset = registry.FindNext(0, offset), ++visited)
                registry.ReadRecord(offset, record, sizeof record);
            registry.GetValue("*", -1, 0);
            registry.GetValue("Fuzz.Value", -1, 1);
            registry.SetValue("Fuzz.Value", 7, 0);
            registry.GetValue("Fuzz.Value", -1, 0);
            if (registry.ownOffset() > 0)
                registry.FreeRecord(registry.ownOffset());
            registry.Unlock();
        }
        if (OrvShMem::Lock(block, 1000)) {
            fill(block, data, size);
            OrvShMem::Unlock(block);
        }
        registry.GetOwnCommand();
        registry.AckOwnCommand();
    }
    OrvShMem::Close(block);
    return 0;
}
