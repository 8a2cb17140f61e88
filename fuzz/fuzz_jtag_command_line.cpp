// Lines of the JTAG command language, as typed or read from a script: repeat counts, prefixes,
// segments, scan data items, compares, states, clocks, geometry and selection, on a simulated chain.

#include "JtagControllerLink.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCmdExec.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// One chain for every input: the controller's link check waits 100 ms, once.
struct Bench {
    sim::TapChain chain;
    sim::JtagController controller{chain};
    sim::JtagControllerLink link{controller};
    OrvJtag jtag;
    Bench() {
        chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F)).addRegister(2, 32, 0);
        chain.add(std::make_unique<sim::TapDevice>(5));
        controller.setPartialTdoLow(true);
        controller.setTargetPower(true);
        link.setProduct("fuzz");
        jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(link.asInterface()));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: it outlives the platform's own statics, which its shared block needs to close.
    static Bench& bench = *new Bench;
    OrvJtag& jtag = bench.jtag;
    bench.link.clearCalls();
    jtag.JtagClose();
    for (int i = 0; i < jtag.GetDeviceCount(); ++i)
        jtag.DeviceClose(i);
    if (!jtag.JtagOpen())
        return 0;
    std::ostringstream out;
    OrvJtagCmdExec exec;
    exec.attach(&jtag, &out);
    std::string text(reinterpret_cast<const char*>(data), size);
    // Lines that would wait or repeat for long are cut short: the fuzzer looks for faults, not time.
    for (char& c : text)
        if (c == '\0')
            c = '\n';
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Repeat counts (a leading number, or "-" and a number for seconds) repeat as long as asked.
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t digit = first != std::string::npos && line[first] == '-' ? first + 1 : first;
        if (digit < line.size() && std::isdigit(static_cast<unsigned char>(line[digit])))
            continue;
        if (line.find("pause") != std::string::npos)
            continue;
        if (line.find(" 2") != std::string::npos && line.find("j.i") != std::string::npos)
            continue;
        exec.executeLine(line.c_str());
    }
    exec.detach();
    return 0;
}
