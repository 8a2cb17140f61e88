// The disassembly line cache over memory and module answers from the input: the first two bytes give the
// size of a memory image (little-endian) that follows; the rest is the script a scripted assembler
// answers from, by address: a length byte (0 does not decode, 0xFF claims 300 units), a text length and
// the text's characters. The cache moves forward and back over the image and every line's text is read.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ImageDataSrc.h"
#include "KivAsm/KivAsmInfo.h"
#include "KivCode/KivCodeDisas.h"

namespace {

class ScriptedAsm : public KivAsm {
public:
    explicit ScriptedAsm(const std::vector<std::uint8_t>& script) : KivAsm("Fuzz.asm"), script_(script) {
        maxInstrLength = 4;
    }
    ~ScriptedAsm() override { shutdown(); }
    std::int32_t disassemble(const std::uint8_t* code, char* text, const CpuAddress& address,
                             std::uint32_t expected) override {
        if (script_.empty() || code == nullptr)
            return 1;
        const std::size_t at = address.value % script_.size();
        const std::uint8_t length = script_[at];
        if (text != nullptr) {
            // A module may write as much as its own text buffer holds; the server cuts it.
            const std::size_t size = std::min<std::size_t>(script_[(at + 1) % script_.size()], textSize - 1);
            for (std::size_t i = 0; i < size; ++i)
                text[i] = static_cast<char>(script_[(at + 2 + i) % script_.size()] | 1);
            text[size] = 0;
        }
        if (expected != 0 && (length & 0x80) != 0)
            return static_cast<std::int32_t>(expected);
        return length == 0xFF ? 300 : length;
    }

private:
    const std::vector<std::uint8_t>& script_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const std::size_t imageSize = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    const std::vector<std::uint8_t> image(data + 2, data + 2 + imageSize);
    const std::vector<std::uint8_t> script(data + 2 + imageSize, data + size);

    ImageDataSrc memory("Fuzz.memory");
    constexpr std::uint32_t base = 0x1000;
    memory.load(base, image);
    // Every 97th byte of the image cannot be read.
    for (std::uint32_t i = 50; i < imageSize; i += 97)
        memory.unreadable.insert(base + i);
    ScriptedAsm assembler(script);
    KivCodeGates gates("Fuzz");
    gates.dataSrc.connect(&memory);
    gates.asmServer.connect(&assembler);
    KivCodeDisas cache(gates);

    volatile std::size_t sink = 0;
    auto readLine = [&] {
        const char* text = cache.getText();
        sink = sink + std::strlen(text) + cache.getLength() + cache.getAddress().value;
        if (const std::uint8_t* bytes = cache.getBytes())
            sink = sink + bytes[0];
    };
    cache.gotoAddress({base + static_cast<std::uint32_t>(imageSize / 2), CPU_ADDR_LINEAR, CPU_SPACE_CODE});
    readLine();
    for (const int step : {1, 1, 1, 30, -1, -1, -50, 300, -150, -1, 5, -260, 1000, -3})
        for (int i = 0; i < (step == 1 || step == -1 ? 8 : 1); ++i) {
            cache.move(step);
            readLine();
        }
    cache.option(1, 0);
    cache.gotoAddress({base, CPU_ADDR_LINEAR, CPU_SPACE_CODE});
    for (int i = 0; i < 20; ++i) {
        cache.move(i % 3 == 2 ? -2 : 1);
        readLine();
    }
    return 0;
}
