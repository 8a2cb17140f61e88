/*
 * Exercises the search for an emulator without hardware. The search asks a factory for link
 * objects by class name, and each test decides what the factory hands out. A test either opens one
 * channel or runs the whole lookup, then judges it by the log lines, the boxes shown and the
 * parameters the link received. The connection state is shared between the search and the tests,
 * so the fixture resets it before each test and detaches its log afterwards. A link that was
 * returned has to be released before the live count is compared with zero.
 */
#include "tools/Brevoc/PortSearch.h"
#include "tools/Brevoc/ConnectState.h"
#include "tools/Brevoc/ConnectWait.h"

#include "core/ComProtocolDummy.h"
#include "platform/MessageSink.h"
#include "platform/ParallelPort.h"

#include "../core/NamedObjectFolder.h"
#include "LegacyUnit.h"
#include "StrovikFirmware.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

using namespace brevoc;

namespace {

// Link objects by class name, each class made by a function of the test; the live count is what the
// broker's would be.
class TestLinks final : public LinkFactory {
public:
    // A class without a maker gives null, which the search reports as a communication DLL that
    // cannot be loaded. Only a link that was really made raises the live count.
    IOrvCom* create(const std::string& className) override {
        created.push_back(className);
        auto maker = makers.find(className);
        if (maker == makers.end())
            return nullptr;
        IOrvCom* link = maker->second();
        if (link)
            ++live;
        return link;
    }
    // The link is deleted through OrvCom, so a maker has to return an object derived from it and
    // allocated with new.
    void release(IOrvCom* link) override {
        --live;
        delete dynamic_cast<OrvCom*>(link);
    }

    // Keyed by the class name the search asks for, such as CTemmis for COM ports. The makers
    // capture locals of the test by reference, so they may only run while those locals exist.
    std::map<std::string, std::function<IOrvCom*()>> makers;
    std::vector<std::string> created;
    // Links made and not yet released. Zero at the end of a test means that the search gave back
    // what it did not return and the test released the rest.
    int live = 0;
};

class PortSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The protocol's link lock is a named object: a test process beside this one holding it would
        // otherwise refuse the channel.
        useOwnNamedObjectFolder();
        ConnectState& state = connectState();
        // The stream is a member of the fixture while the state outlives it, so TearDown has to
        // clear this pointer.
        state.logStream = &messages;
        state.cancelled = false;
        // Options set by one test, such as noGui, would otherwise change how the next one behaves.
        state.options = ConnectOptions{};
        // The waits of the search take no time here. The function it replaces is kept for
        // TearDown.
        previousWait_ = setConnectWait([](int) {});
        // Plays the user: each box is recorded as caption and text and takes the next answer from
        // the list. Once the list is empty the answer is Cancel, so a search that asks more often
        // than expected ends instead of going round again.
        previousSink_ = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request.caption + ": " + request.text);
            int answer = answers.empty() ? int(platform::AnswerCancel) : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
    }
    void TearDown() override {
        connectState().logStream = nullptr;
        setConnectWait(previousWait_);
        platform::setMessageSink(previousSink_);
    }
    // The added newline ties the match to the end of a line, while its beginning stays open: a
    // text also matches when something stands before it on the same line.
    bool said(const std::string& line) const { return messages.str().find(line + "\n") != std::string::npos; }

    // Declared before the search, which is built with a reference to it; members are made in the
    // order of their declaration.
    TestLinks links;
    PortSearch search{links};
    ComProtocolDummy protocol;
    sim::StrovikFirmware firmware;
    std::ostringstream messages;
    std::vector<std::string> boxes;
    // Answers for the boxes still to come, used up from the front.
    std::vector<int> answers;

private:
    WaitFunction previousWait_;
    platform::MessageSink previousSink_;
};

// No maker is registered, so a specification fails either on its own text or device, or, as with
// COM1 and LPT1, because the factory has no such class.
TEST_F(PortSearchTest, PortsThatCannotBeOpenedAreReportedAndNothingIsMade) {
    struct Case {
        const char* specification;
        const char* message;
    } cases[] = {
        {"Emu=Strovik;Port=NET somehost", "WARNING: Unknown port Emu=Strovik;Port=NET somehost (LPTx, COMx, "
                                          "NET host:port, USB xxx are allowed)"},
        {"Emu=Strovik;Port=NET :5000", "WARNING: Bad TCIP host in Emu=Strovik;Port=NET :5000"},
        {"Emu=Strovik;Port=NET host:0", "WARNING: Bad TCIP port in Emu=Strovik;Port=NET host:0"},
        {"Emu=Strovik;Port=FOO1",
         "WARNING: Unknown port Emu=Strovik;Port=FOO1 (LPTx, COMx, NET xxx or USB xxx are allowed)"},
        {"Emu=Strovik;Port=USB 1234", "WARNING: Device USB 1234 does not exist"},
        {"Emu=Strovik", "WARNING: No port specified"},
        {"Emu=Strovik;Port=COM1", "WARNING: Communication DLL CTemmis cannot be loaded"},
        {"Emu=Strovik;Port=LPT1", "WARNING: Communication DLL CDolvan cannot be loaded"},
    };
    auto kind = makeEmulatorKind("Strovik", &protocol);
    for (const Case& c : cases) {
        // Each case is judged by its own messages; lines left from the case before could satisfy
        // the check.
        messages.str("");
        EXPECT_EQ(search.openChannel(*kind, c.specification), nullptr);
        EXPECT_TRUE(said(std::string("Trying Strovik on ") + c.specification + " ...")) << messages.str();
        EXPECT_TRUE(said(c.message)) << messages.str();
    }
    // With an empty specification the line has no "on" part. The log is not emptied here, but the
    // earlier lines all go on with "on" after the kind, so they cannot match.
    EXPECT_EQ(search.openChannel(*kind, ""), nullptr);
    EXPECT_TRUE(said("Trying Strovik ..."));
    EXPECT_EQ(links.live, 0);
}

TEST_F(PortSearchTest, ASerialChannelGetsItsParametersAndIsOpenedUnderTheProtocolsLock) {
    // Kept so that the test can read the link's parameters. It points to a live object only until
    // releaseChannel.
    sim::StrovikFirmwareLink* made = nullptr;
    links.makers["CTemmis"] = [&] {
        made = new sim::StrovikFirmwareLink(firmware, "SPORT");
        // Set before the channel is opened; the search repeats this text in its DETAILS line.
        made->setParameter("*info", "COM2 at 115200");
        return made;
    };
    auto kind = makeEmulatorKind("Strovik", &protocol);
    // Items of the specification become link parameters: COM2 gives port "2", Log=7 arrives as
    // _log, _hist keeps its name, and the @ item is looked up under "@/p.ini" with an empty value.
    // The xon parameter is set to 0 although the specification does not mention it.
    IOrvCom* link = search.openChannel(*kind, "Emu=Strovik;Port=COM2;Baud=115200;Log=7;_hist=3;@=/p.ini");
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_EQ(made->parameter("port"), "2");
    EXPECT_EQ(made->parameter("xon"), "0");
    EXPECT_EQ(made->parameter("baud"), "115200");
    EXPECT_EQ(made->parameter("_log"), "7");
    EXPECT_EQ(made->parameter("_hist"), "3");
    EXPECT_EQ(made->parameter("@/p.ini"), "");
    EXPECT_EQ(protocol.GetCom(), link);
    EXPECT_NE(kind->lock, nullptr);
    EXPECT_TRUE(said("Communication DLL CTemmis ver. 0.00 loaded"));
    EXPECT_TRUE(said("Channel Emu=Strovik;Port=COM2;Baud=115200;Log=7;_hist=3;@=/p.ini opened"));
    EXPECT_TRUE(said("DETAILS: COM2 at 115200"));
    // openChannel leaves the lock in the kind, taken. The test releases it, then destroys it, and
    // only then gives the link back.
    protocol.LockRelease(kind->lock);
    protocol.LockDestroy(kind->lock);
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);
}

TEST_F(PortSearchTest, AChannelThatWillNotOpenSaysWhyAndIsGivenBack) {
    links.makers["CTemmis"] = [&] {
        auto* link = new sim::StrovikFirmwareLink(firmware, "SPORT");
        // The link is made and counted before its opening fails. The caller gets null and could
        // not release it, so the live count of 0 shows that the search did.
        link->refuseOpen("port busy");
        return link;
    };
    auto kind = makeEmulatorKind("Strovik", &protocol);
    EXPECT_EQ(search.openChannel(*kind, "Port=COM3"), nullptr);
    EXPECT_TRUE(said("Cannot open Port=COM3."));
    EXPECT_TRUE(said("Error: port busy"));
    EXPECT_EQ(links.live, 0);
}

TEST_F(PortSearchTest, TheSpecificationsKindIsTriedOnItsPortAndVerified) {
    links.makers["CTemmis"] = [&] { return new sim::StrovikFirmwareLink(firmware, "SPORT"); };
    // The first text is the specification to try first, the second lists the kinds and ports to
    // choose from. Strovik is in both, so its attempt on COM2 succeeds and no box is needed.
    IOrvCom* link = search.lookupEmulator("Emu=Strovik;Port=COM2", "Emu=Strovik,WEX;Port=COM", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_EQ(connectState().emulatorName, "Strovik");
    EXPECT_EQ(connectState().firmwareVersion, 14);
    EXPECT_TRUE(said("JTAG module version 14"));
    EXPECT_TRUE(boxes.empty());
    search.releaseChannel(link);
    EXPECT_EQ(links.live, 0);
    // Releasing the channel also resets the version, so the 14 has to be read before it.
    EXPECT_EQ(connectState().firmwareVersion, 0);
}

TEST_F(PortSearchTest, AKindNotAmongTheChoicesIsNotTriedFirst) {
    sim::LegacyUnit* unit = nullptr;
    links.makers["CTemmis"] = [&] {
        unit = new sim::LegacyUnit("SPORT");
        return unit;
    };
    // Strovik is missing from the choices, so that kind is passed over, but the port of the
    // specification is still used. That is why the log names WEX together with a text that says
    // Emu=Strovik.
    IOrvCom* link = search.lookupEmulator("Emu=Strovik;Port=COM1", "Emu=WEX;Port=COM", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_TRUE(said("Trying WEX on Emu=Strovik;Port=COM1 ..."));
    EXPECT_FALSE(said("Trying Strovik on Emu=Strovik;Port=COM1 ..."));
    EXPECT_EQ(connectState().emulatorName, "WEX");
    EXPECT_EQ(connectState().serialNumber, 1234);
    // The WEX kind speaks no framed protocol.
    EXPECT_EQ(protocol.GetCom(), nullptr);
    search.releaseChannel(link);
}

TEST_F(PortSearchTest, WhenNothingAnswersTheUserIsAskedAndEveryLinkIsGivenBack) {
    // Without these two modules the simulated firmware is not accepted as an emulator, although
    // its links can still be made.
    firmware.setModule(0, std::nullopt);
    firmware.setModule(15, std::nullopt);
    links.makers["CTemmis"] = [&] { return new sim::StrovikFirmwareLink(firmware, "SPORT"); };
    // The specification's kind is tried first and again as the choices' kind; each time Yes to the other
    // ports. Then Retry once, and the same again, and Cancel.
    answers = {platform::AnswerYes, platform::AnswerYes, platform::AnswerRetry,
               platform::AnswerYes, platform::AnswerYes, platform::AnswerCancel};
    EXPECT_EQ(search.lookupEmulator("Emu=Strovik;Port=COM2", "Emu=Strovik;Port=COM,SCSI", protocol), nullptr);
    // Two rounds of three boxes: two questions about the connection and one failed lookup. The
    // Retry at index 2 starts the second round, and the Cancel at index 5 ends the search and sets
    // the cancelled flag.
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes[0],
              "Problem connecting to an emulator: Connection parameters:\n\nEmu=Strovik;Port=COM2\n\n"
              "To automatically try other ports and modes click YES.\nTo abort click NO.");
    EXPECT_EQ(boxes[1], boxes[0]);
    EXPECT_EQ(boxes[2], "Emulator lookup failed: Emu=Strovik;Port=COM,SCSI emulator cannot be found");
    EXPECT_EQ(boxes[5], boxes[2]);
    // After Yes the search goes on to the ports of the choices. COM stands for numbered ports,
    // COM4 among them, while SCSI is no known port name and is skipped with a message.
    EXPECT_TRUE(said("Trying Strovik on Port=COM4 ..."));
    EXPECT_TRUE(said("Wrong name of communication DLL: SCSI - skipping"));
    EXPECT_TRUE(connectState().cancelled);
    EXPECT_EQ(links.live, 0);
}

TEST_F(PortSearchTest, ChoicesWithoutKindsAreABadParameter) {
    // Retry is on offer but must not be used for a bad parameter: a second round would show a
    // second box.
    answers = {platform::AnswerRetry};
    EXPECT_EQ(search.lookupEmulator("", "Port=COM", protocol), nullptr);
    EXPECT_EQ(boxes, std::vector<std::string>{"Bad parameter: Port=COM"});
    EXPECT_TRUE(connectState().cancelled);
}

TEST_F(PortSearchTest, WithoutAUserInterfaceNoBoxIsShownAndTheSearchEnds) {
    // The message sink is not called at all; the failure appears only in the log, and the search
    // ends as if there were nobody to ask for a retry.
    connectState().options.noGui = true;
    EXPECT_EQ(search.lookupEmulator("", "Emu=Strovik;Port=COM", protocol), nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(said("Emu=Strovik;Port=COM emulator cannot be found"));
}

TEST_F(PortSearchTest, OnlyTheSpecificationsKindIsTriedWithOnly) {
    // WEX is among the choices but must not be tried, and the question about other ports is left
    // out too.
    connectState().options.only = true;
    EXPECT_EQ(search.lookupEmulator("Emu=Strovik;Port=COM2", "Emu=Strovik,WEX;Port=COM", protocol), nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(said("Trying WEX on Emu=Strovik;Port=COM2 ..."));
}

TEST_F(PortSearchTest, AUnitInItsBootLoaderIsFoundInBootMode) {
    links.makers["CTemmis"] = [&] {
        auto* unit = new sim::LegacyUnit("SPORT");
        // The text given here is what the search has to read back and show in its ID line.
        unit->setBootLoader(true, "WEX51 LOADER 1.0");
        return unit;
    };
    // A unit in its boot loader counts as found: the link is returned open, and the caller has to
    // release it like any other.
    IOrvCom* link = search.lookupEmulator("Emu=WEX;Port=COM1", "Emu=WEX;Port=COM", protocol);
    ASSERT_NE(link, nullptr) << messages.str();
    EXPECT_TRUE(said("Boot loader found - getting emulator ID ..."));
    EXPECT_TRUE(said("ID: WEX51 LOADER 1.0"));
    EXPECT_TRUE(said("WEX emulator found in boot mode"));
    EXPECT_EQ(connectState().firmwareVersion, 1);
    search.releaseChannel(link);
}

TEST_F(PortSearchTest, ANetworkKindTakesItsAddressFromTheSpecificationOrTheChoices) {
    // In the first case the blanks after NET and before the number are dropped, but the one before
    // the colon stays in the host, "box.local ". The second has no specification, so the address
    // comes from the choices. The third has no colon and so no port number.
    struct Case {
        const char* specification;
        const char* choices;
        bool opens;
        const char* ip;
        const char* port;
    } cases[] = {
        {"Emu=SB-USB2;Port=NET  box.local : 5000", "Emu=SB-USB2", true, "box.local ", "5000"},
        {"", "Emu=SB-USB2;Port=NET 10.1.2.3:2001", true, "10.1.2.3", "2001"},
        {"Emu=SB-USB2;Port=NET box", "Emu=SB-USB2", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Null again for each case, so that the check after the lookup proves a link was made in
        // this pass.
        sim::StrovikFirmwareLink* made = nullptr;
        // The maker refers to this pass's variables and is therefore replaced on each pass.
        links.makers["CWilbex"] = [&] {
            made = new sim::StrovikFirmwareLink(firmware, "CWilbex");
            if (!c.opens)
                made->refuseOpen("no host");
            return made;
        };
        boxes.clear();
        // Assigned, not appended: a case that opens may leave its answers unused, and they must
        // not reach the next one.
        answers = {platform::AnswerOk, platform::AnswerOk, platform::AnswerCancel};
        IOrvCom* link = search.lookupEmulator(c.specification, c.choices, protocol);
        ASSERT_NE(made, nullptr);
        if (c.opens) {
            ASSERT_NE(link, nullptr) << c.specification;
            EXPECT_EQ(made->parameter("ip"), c.ip) << c.specification;
            EXPECT_EQ(made->parameter("port"), c.port) << c.specification;
            EXPECT_EQ(protocol.GetCom(), link);
            search.releaseChannel(link);
        } else {
            EXPECT_EQ(link, nullptr);
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes[0],
                      "Problem connecting to an emulator: Connection parameters:\n\nEmu=SB-USB2;Port=NET "
                      "box\n\nIncorrect host name (IP address)  or IP port number .");
        }
        EXPECT_EQ(links.live, 0);
    }
}

// The parallel-port driver's answers for ports 1 to 4, as files of its device folder.
class ParallelPorts {
public:
    // Writes one answer per file, so the second of three goes to LPTWEX2, and points the driver's
    // folder variable there. A port beyond the end of the list has no file; an empty list stands
    // for a driver that is not installed.
    explicit ParallelPorts(std::vector<std::string> answers) {
        for (std::size_t i = 0; i < answers.size(); ++i)
            std::ofstream(folder.file("LPTWEX" + std::to_string(i + 1))) << answers[i] << "\n";
        ::setenv(platform::PARALLEL_DEVICES_VARIABLE, folder.path().c_str(), 1);
    }
    // Runs before the folder member is destroyed, so the variable does not name a folder that is
    // already gone.
    ~ParallelPorts() { ::unsetenv(platform::PARALLEL_DEVICES_VARIABLE); }

private:
    TempFolder folder;
};

TEST_F(PortSearchTest, TheParallelPortsAreCountedByTheDriversAnswers) {
    // Ports in use or in error still count, so busy, orvane and jammed give 3. The noslots answer
    // is different: it ends the count with -1 although the ports on both sides of it are free.
    struct Case {
        std::vector<std::string> answers;
        int count;
        std::vector<std::string> said;
    } cases[] = {
        {{}, -1, {"PARALWEX parallel port driver not installed."}},
        {{"free"}, 1, {"PARALWEX driver installed - 1 parallel port found"}},
        {{"free", "free", "free"}, 3, {"PARALWEX driver installed - 3 parallel ports found"}},
        {{"busy", "orvane", "jammed"},
         3,
         {"PARALWEX driver error: Device LPT1 in use.",
          "PARALWEX driver error: Device LPT2 in use by Orvane program", "PARALWEX driver error: jammed",
          "PARALWEX driver installed - all parallel port in use"}},
        {{"free", "noslots", "free"}, -1, {"PARALWEX driver error: No slots in PARALWEX driver."}},
    };
    for (const Case& c : cases) {
        ParallelPorts ports(c.answers);
        messages.str("");
        // Filled with ones so that an entry marked by the search differs from the starting value.
        std::uint32_t table[4] = {1, 1, 1, 1};
        EXPECT_EQ(search.enumParallelPorts(table), c.count);
        std::string expected;
        for (const std::string& line : c.said)
            expected += line + "\n";
        // The whole log is compared, so an extra line or another order fails as well.
        EXPECT_EQ(messages.str(), expected);
        if (c.count == 3 && c.answers[0] == "busy") {
            // The top bit marks a port in use. The other bits are masked out and not checked.
            EXPECT_EQ(table[0] & 0x80000000u, 0x80000000u);
        }
    }
    // A port held open elsewhere is busy.
    ParallelPorts ports({"free"});
    platform::ParallelPortDevice held;
    ASSERT_EQ(held.open(1), platform::ParallelOpen::Opened);
    messages.str("");
    // The table is optional: with null the ports are still counted, and the held one is part of
    // the 1.
    EXPECT_EQ(search.enumParallelPorts(nullptr), 1);
    EXPECT_TRUE(said("PARALWEX driver error: Device LPT1 in use."));
}

// The parallel-port module in use answers one version; the parameters of an older one are set here.
TEST_F(PortSearchTest, AParallelLinkGetsItsModeByItsVersion) {
    ParallelPorts ports({"free"});
    // Version 400 is the dividing line. Below it the mode becomes a number in epp: AUTO 3, EPP 1,
    // STD 0. From 400 on it is a text in mode with ",V4,VAUTO" added, and "EPP,BDIR" is shortened
    // to BDIR first.
    struct Case {
        int version;
        const char* mode;
        const char* name;
        const char* value;
    } cases[] = {{399, "AUTO", "epp", "3"},
                 {399, "EPP", "epp", "1"},
                 {399, "STD", "epp", "0"},
                 {400, "EPP,BDIR", "mode", "BDIR,V4,VAUTO"},
                 {400, "AUTO", "mode", "AUTO,V4,VAUTO"},
                 {400, "STD", "mode", "STD,V4,VAUTO"}};
    auto kind = makeEmulatorKind("WEX", nullptr);
    for (const Case& c : cases) {
        sim::LegacyUnit* made = nullptr;
        links.makers["CDolvan"] = [&] {
            made = new sim::LegacyUnit("PPORT", c.version);
            return made;
        };
        // Items are separated by semicolons, so the comma in "EPP,BDIR" stays part of the mode.
        IOrvCom* link = search.openChannel(*kind, std::string("Port=LPT1;Mode=") + c.mode);
        ASSERT_NE(link, nullptr) << messages.str();
        EXPECT_EQ(made->parameter("port"), "1");
        EXPECT_EQ(made->parameter(c.name), c.value) << c.version << " " << c.mode;
        // Deletes the unit that made points to, so the parameters are read before this, and port 1
        // is given back before the next case opens it.
        search.releaseChannel(link);
    }
}

} // namespace
