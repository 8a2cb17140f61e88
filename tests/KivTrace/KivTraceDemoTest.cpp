// The demo target's trace: the shipped configuration names the trace files written at build time from the
// demo program's objdump listing, the target finds them beside the program, and every sample the TRACE
// commands read is a cycle objdump vouches for.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KivCommand/KivCommand.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivLoTrace.h"
#include "KivTrace/KivTraceSrc.h"
#include "ModuleTargetRig.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/KivGateManager.h"

namespace {

const std::string bin = KIV_BIN_DIR;
const std::string elf = bin + "/demo/demo.elf";

// The target properties of demo.ini ("Demo.PropertyName#i" and "Demo.PropertyValue#i").
std::vector<std::pair<std::string, std::string>> demoProperties() {
    std::ifstream in(bin + "/demo/demo.ini");
    std::vector<std::string> names(16), values(16);
    for (std::string line; std::getline(in, line);) {
        for (auto [key, into] : {std::pair{"Demo.PropertyName#", &names}, {"Demo.PropertyValue#", &values}}) {
            if (line.rfind(key, 0) != 0)
                continue;
            const std::size_t equals = line.find('=');
            const std::size_t index = std::stoul(line.substr(std::string(key).size(), equals));
            if (index < into->size())
                (*into)[index] = line.substr(equals + 1);
        }
    }
    std::vector<std::pair<std::string, std::string>> properties;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty())
            properties.emplace_back(names[i], values[i]);
    return properties;
}

std::uint32_t word(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// objdump's line for an address ("      92:\t68fb      \tldr\t..."; objdump pads the address to the width
// of the program's highest one), empty when it lists none there.
std::string listed(const std::string& listing, std::uint32_t address) {
    char head[24];
    std::snprintf(head, sizeof head, "%x:\t", address);
    for (std::size_t at = listing.find(head); at != std::string::npos; at = listing.find(head, at + 1)) {
        const std::size_t start = listing.rfind('\n', at) + 1;
        if (listing.find_first_not_of(' ', start) == at)
            return listing.substr(start, listing.find('\n', at) - start);
    }
    return {};
}

// Where objdump -d -l lists the code of a line of demo.c to start: the first instruction under the line's
// first heading ("/path/demo.c:27"); 0 when none.
std::uint32_t lineStart(const std::string& listing, unsigned line) {
    const std::string heading = "demo.c:" + std::to_string(line) + "\n";
    const std::size_t at = listing.find(heading);
    if (at == std::string::npos)
        return 0;
    std::istringstream rest(listing.substr(at + heading.size()));
    std::string address;
    rest >> address;
    return address.ends_with(":") ? std::uint32_t(std::stoul(address, nullptr, 16)) : 0;
}

// The encoding as objdump writes it after the address: a literal word, or the instruction's halfwords.
std::string encodingText(std::uint32_t data, bool literal) {
    char text[24];
    const std::uint32_t first = data & 0xFFFF;
    if (literal)
        std::snprintf(text, sizeof text, ":\t%08x ", data);
    else if ((first >> 11) >= 0x1D)
        std::snprintf(text, sizeof text, ":\t%04x %04x ", first, data >> 16);
    else
        std::snprintf(text, sizeof text, ":\t%04x ", first);
    return text;
}

class KivTraceDemoOracle : public ModuleTargetTest {
protected:
    KivTraceDemoOracle() { installTargetCommandSets(KIV_BIN_DIR); }
    ~KivTraceDemoOracle() override { removeTargetCommandSets(); }

    std::string run(KivTargetOrvEmu& target, const std::string& line) {
        std::ostringstream out;
        static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
        return out.str();
    }

    // Every sample of the trace as its bytes.
    static std::vector<std::vector<std::uint8_t>> samples(KivTraceSrc& trace) {
        KivTraceIndex count = 0;
        trace.getCount(count);
        std::vector<std::vector<std::uint8_t>> all;
        for (KivTraceIndex i = 0; i < count; ++i) {
            std::vector<std::uint8_t> sample(trace.getSampleSize());
            EXPECT_TRUE(trace.getSamples(i, sample.data(), 1));
            all.push_back(sample);
        }
        return all;
    }

    static std::uint32_t firstAddress(KivTraceSrc& trace) {
        std::vector<std::uint8_t> first(trace.getSampleSize() + 4u);
        return trace.getSamples(0, first.data(), 1) ? word(first.data()) : 0;
    }

    TempFolder elsewhere; // the working folder holds no trace file
};

TEST_F(KivTraceDemoOracle, TheDemoTargetReadsTheShippedTraceOfItsRun) {
    bool ok = false;
    const std::string listing = "\n" + captureOutput({"arm-none-eabi-objdump", "-d", elf}, &ok);
    ASSERT_TRUE(ok) << "arm-none-eabi-objdump lists the demo program (tools/setup.sh installs it)";
    const std::uint32_t entry = nmSymbolAddress(elf, "_start");
    // The demo's breakpoint: the first line of record's loop, where its kept state was read.
    std::uint32_t stop = 0;
    {
        std::ifstream state(bin + "/demo/demo-state.mac");
        std::string heading;
        std::getline(state, heading);
        const std::size_t at = heading.find("(demo.c line ");
        ASSERT_NE(at, std::string::npos) << heading;
        stop = lineStart(captureOutput({"arm-none-eabi-objdump", "-d", "-l", elf}, &ok),
                         unsigned(std::stoul(heading.substr(at + 13))));
        ASSERT_NE(stop, 0u) << heading;
    }

    CurrentFolder here(elsewhere.path());
    KivTargetOrvEmu target("Demo", orvEmuKind);
    for (const auto& [name, value] : demoProperties())
        target.setProperty(name, value);
    target.setProperty("SelectedTarget", "Cortex");
    target.setProperty("SelectedEmulator", "Voidrel");
    target.setProperty("SelectedInterface", "None");
    // As the program restores a stored target: with its stored emulator parameters.
    ASSERT_EQ(target.connect(true), 1);
    ASSERT_EQ(target.activate(true), 1);
    EXPECT_TRUE(log.contains("Demo: Trace module OK (1K samples)")) << log.text();
    std::uint32_t installed = 0;
    EXPECT_TRUE(target.sysVars()->readNumber("__TRACE_INSTALLED__", installed));
    EXPECT_EQ(installed, 1u);
    // The feature bit that lets the View menu open the trace window.
    EXPECT_EQ(target.kind().featureMask & 0x0001, 0x0001u);
    // The TRACE command set of the chain reads the trace.
    auto* trace = dynamic_cast<KivTraceSrc*>(target.parts().loTrace);
    ASSERT_NE(trace, nullptr);
    KivTraceIndex count = 0;
    trace->getCount(count);
    ASSERT_GT(count, 10u);
    EXPECT_NE(run(target, "TRACE").find("  Samples 0 .. " + std::to_string(count - 1) + "\n"),
              std::string::npos);

    // Each run of the series: fetches of the instructions objdump lists, with their encodings; literal
    // reads of the words the listing holds; time stamps rising. The last fetch of every run is the loop's
    // branch to the breakpoint, where the run stops. The file shown before the first run, and at every
    // second stop, is a turn of the loop from the breakpoint back to it; the first stop shows the run
    // from the entry point.
    std::uint32_t starts[2] = {};
    for (int file = 0; file < 2; ++file) {
        SCOPED_TRACE(file);
        const auto all = samples(*trace);
        ASSERT_FALSE(all.empty());
        std::uint32_t lastFetch = 0;
        std::uint32_t previousTime = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::uint8_t* s = all[i].data();
            const std::uint32_t address = word(s);
            const std::string line = listed(listing, address);
            ASSERT_FALSE(line.empty()) << std::hex << address;
            EXPECT_NE(line.find(encodingText(word(s + 4), s[8] == 1)), std::string::npos) << line;
            ASSERT_LE(s[8], 1) << "fetches and reads";
            if (s[8] == 0)
                lastFetch = address;
            else
                EXPECT_NE(line.find(".word"), std::string::npos) << line;
            if (i > 0) {
                EXPECT_GT(word(s + 12), previousTime);
            }
            previousTime = word(s + 12);
        }
        starts[file] = word(all.front().data());
        char branch[32];
        std::snprintf(branch, sizeof branch, "\t%x <record+", stop);
        const std::string last = listed(listing, lastFetch);
        EXPECT_NE(last.find(branch), std::string::npos) << last;
        EXPECT_NE(last.find("\tb"), std::string::npos) << last;
        // A step records the next run: the emulator without hardware loads the next file.
        ASSERT_GE(target.parts().loCpu->step(), 0);
        ASSERT_TRUE(eventually([&] { return firstAddress(*trace) != starts[file]; }));
    }
    EXPECT_EQ(starts[0], stop) << "the file shown first turns from the breakpoint back to it";
    EXPECT_EQ(starts[1], entry) << "the first stop shows the run from the entry point";
    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
