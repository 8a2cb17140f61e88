// The code-image commands come from the terminal and from macros, and read image files that anyone may
// have written: any bytes. The first line is the command, where '@' stands for the image file; the bytes
// after it are the file, and a command that saves writes into a folder of the run. The first byte
// chooses the memory's unit size and byte order (16 KB) and the options of the command. The image lies
// in that folder, so that a name made from it ("@.bak") stays there too.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "../tests/KivCommand/MemoryFakes.h"
#include "FuzzSupport.h"
#include "KivCommand/KivComParserFileIO.h"

namespace {

// Relative names of the commands start from the folder of the run.
class FolderInput : public KivCommandInput {
public:
    explicit FolderInput(std::string folder) : folder_(std::move(folder)) {}
    std::string currentFolder() override { return folder_; }

private:
    std::string folder_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Saved files land in a folder of the process's scratch folder, emptied after every input: whatever
    // a name grows into, it stays inside.
    const std::filesystem::path runFolder = std::filesystem::path(fuzz::scratchFolder()) / "out";
    size_t end = 1;
    while (end < size && data[end] != '\n')
        ++end;
    std::error_code ignored;
    std::filesystem::create_directories(runFolder, ignored);
    const size_t from = end + (end < size ? 1 : 0);
    const std::string imageName = fuzz::writeInput("out/image", data + from, size - from);
    // No name of the line may hold a separator, so that every file a command writes stays in the folder
    // of the run; the options come from the first byte instead.
    const char* const options[] = {"",          " /VERIFY", " /NOCODE /VERIFY",
                                   " /RESTART", " /NOCODE", " /NORESTART /RESTART"};
    std::string line;
    for (size_t i = 1; i < end; ++i) {
        if (data[i] == '@')
            line += imageName;
        else if (data[i] != 0 && data[i] != '/' && data[i] != '\\')
            line.push_back(static_cast<char>(data[i]));
    }
    line += options[(data[0] >> 3) % 6];
    FolderInput input(runFolder.string());
    const std::uint32_t units[] = {1, 2, 4};
    MemoryRig rig(units[data[0] % 3], (data[0] >> 2) & 1, 0, 0x3FFF);
    KivComParserFileIO set("Fuzz.KivComParserFileIO");
    set.evalGate.connect(&rig.eval);
    set.addrUnivGate.connect(&rig.universe);
    std::ostringstream out;
    const std::int32_t result = set.execute(line.c_str(), &input, &out);
    set.evalGate.disconnect();
    set.addrUnivGate.disconnect();
    std::filesystem::remove_all(runFolder, ignored);
    if (result > 1)
        __builtin_trap();
    return 0;
}
