// The virtual-I/O object's replies as the load window reads them: the style listing, the status that
// names the current style, and error texts. The input is split at the first zero byte into the listing
// and the status; a second zero makes every command fail with the status as its error text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "KivLoad/KivLoadTargetSettings.h"
#include "interfaces/IOrvTerminal.h"

namespace {

class ReplyingVio : public IKivLoadVio {
public:
    std::string listing, status;
    bool failing = false;
    const char* Execute(const char* command, IOrvTerminal* output) override {
        if (failing)
            return status.c_str();
        output->Puts(command == nullptr ? status.c_str() : listing.c_str());
        return nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ReplyingVio vio;
    const std::size_t zero = input.find('\0');
    vio.listing = input.substr(0, zero);
    if (zero != std::string::npos) {
        const std::size_t second = input.find('\0', zero + 1);
        vio.status =
            input.substr(zero + 1, second == std::string::npos ? std::string::npos : second - zero - 1);
        vio.failing = second != std::string::npos;
    }
    KivLoadTargetSettings settings;
    settings.setUp(&vio, nullptr);
    if (settings.styles.empty() || settings.styles.front() != "Disabled")
        __builtin_trap();
    if (settings.styleIndex < 0 || settings.styleIndex >= static_cast<int>(settings.styles.size()))
        __builtin_trap();
    for (int i = 0; i < static_cast<int>(settings.styles.size()); ++i)
        settings.selectStyle(i, &vio);
    settings.refresh(&vio, 5);
    return 0;
}
