// Lines of the JTAG test command language in every mode, with the emulator's replies played from the
// input: the lines stand before the first zero byte, the reply script after it.

#include "JtagReplyScript.h"
#include "OrvJtag/OrvJtag.h"
#include "diag/Scantrial/ScantrialInterpreter.h"
#include "interfaces/IOrvAPI.h"
#include "platform/MessageSink.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Chain objects made in-process on the scripted link.
class Broker final : public IOrvAPI {
public:
    std::vector<std::unique_ptr<OrvJtag>> objects;
    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "FuzzBroker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char*, const char*, const char*) override {
        objects.push_back(std::make_unique<OrvJtag>());
        // The scripted replies are all there: nothing the chain object does needs to wait for them.
        objects.back()->setPause([](int) {});
        return static_cast<IOrvJtag*>(objects.back().get());
    }
    void ObjectRelease(IOrvInterface*) override {}
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}
};

// Lines that would only wait, repeat for long or touch files and folders are left out: the fuzzer looks
// for faults in reading lines and replies, not for time.
bool skipped(const std::string& line, scantrial::ScantrialInterpreter::Mode mode) {
    if (line.find("exec") != std::string::npos || line.find("pause") != std::string::npos ||
        line.find(".log") != std::string::npos)
        return true;
    for (std::size_t star = line.find('*'); star != std::string::npos; star = line.find('*', star + 1)) {
        std::size_t digits = 0;
        while (star + 1 + digits < line.size() &&
               std::isdigit(static_cast<unsigned char>(line[star + 1 + digits])))
            ++digits;
        if (digits > 2)
            return true;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (mode != scantrial::ScantrialInterpreter::Mode::OldJtag && first != std::string::npos) {
        const std::size_t digit = line[first] == '-' ? first + 1 : first;
        if (digit < line.size() && std::isdigit(static_cast<unsigned char>(line[digit])))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        platform::setMessageSink([](const platform::MessageRequest&) { return int(platform::AnswerOk); });
        return true;
    }();
    (void)quiet;
    const std::uint8_t* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textSize = zero ? std::size_t(zero - data) : size;
    fuzz::ReplyScript script(zero ? zero + 1 : data + size, zero ? size - textSize - 1 : 0);
    fuzz::ScriptedLink link(script);
    Broker broker;
    std::ostringstream out;
    {
        scantrial::ScantrialInterpreter interpreter;
        interpreter.setSleep([](int) {});
        interpreter.setBroker([&broker] { return static_cast<IOrvAPI*>(&broker); });
        interpreter.init(&link, &out);
        std::istringstream lines(std::string(reinterpret_cast<const char*>(data), textSize));
        std::string line;
        int count = 0;
        while (std::getline(lines, line) && ++count < 64) {
            if (skipped(line, interpreter.mode()))
                continue;
            if (line.size() > 1 && line[0] == '*' && std::isdigit(static_cast<unsigned char>(line[1]))) {
                interpreter.setRepeatCount(line[1] - '0');
                line.erase(0, 2);
            }
            interpreter.runLine(line.c_str());
        }
        // The chain objects are closed while the link still stands.
        interpreter.init(&link, &out);
    }
    return 0;
}
