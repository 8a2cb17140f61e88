// The SVF player on any text, against an access that only writes down its calls: no crash, no buffer
// beyond the scan-length limit, and every refusal of a statement carries its line.

#include "FuzzInputFile.h"
#include "tools/Fusewright/SvfPlayer.h"
#include "tools/RecordingJtagAcc.h"

#include <cstdint>
#include <cstring>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzInputFile file("svf_player");
    const char* path = file.write(data, size);
    if (!path)
        return 0;
    RecordingJtagAcc access;
    access.recording = false;
    std::ostringstream log;
    fusewright::SvfPlayer player;
    player.SetParam("IOrvJtagAcc", static_cast<IOrvJtagAcc*>(&access));
    player.SetParam("IOrvLog", static_cast<std::ostream*>(&log));
    // The first byte picks the level: listing, quiet compares or neither.
    player.SetLevel(size > 0 ? static_cast<int>(data[0] % 3) - 1 : 0);
    const int result = player.Play(path);
    if (player.maxScanLength() > fusewright::SvfPlayer::MaxScanLimit)
        __builtin_trap();
    const std::string& error = player.errorText();
    if (result == 1 && (player.GetErrorClass() != 0 || !error.empty()))
        __builtin_trap();
    if (result == 0 && player.GetErrorClass() >= 2 && !error.empty() && error.rfind("Line ", 0) != 0)
        __builtin_trap();
    if (result == 0 && player.GetErrorClass() == 0)
        __builtin_trap();
    return 0;
}
