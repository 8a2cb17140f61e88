// The real Scantrial.so through the test-library client, on in-process simulated emulators.

#include "ScantrialBench.h"
#include "diag/test_interface/TestDllClient.h"
#include "interfaces/IOrvProtocol.h"

#include "core/ComProtocolDummy.h"

#include <gtest/gtest.h>

#include "TempFolder.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace scantrial_test;

// The array starts zeroed, so a buffer the library leaves untouched reads as an empty string, and
// the returned std::string copies the text before the array goes away.
std::string libraryLastError(IOrvTest& test) {
    char buffer[ORV_TEST_ERROR_SIZE] = {};
    test.LastError(buffer);
    return buffer;
}

// SetOutput receives the address of out, so the stream has to stay in place while the library may
// write to it.
struct LoadedScantrial {
    TestDllClient client{"Scantrial", KIV_BIN_DIR};
    std::ostringstream out;
};

TEST(ScantrialLibrary, TheObjectTakesItsLinkAndStreamBeforeRunningLines) {
    LoadedScantrial s;
    ASSERT_TRUE(s.client.IsLoaded());
    EXPECT_EQ(s.client.boundExports(), 28);
    EXPECT_STREQ(s.client.Name(), "Scantrial");
    EXPECT_EQ(s.client.Version(), 202);
    EXPECT_EQ(s.client.LinkGetCount(), 1);
    EXPECT_STREQ(s.client.LinkGetName(0), "IOrvCom;IOrvProtocol");
    EXPECT_STREQ(s.client.LinkGetName(1), "");

    sim::StrovikFirmware firmware;
    sim::StrovikFirmwareLink link{firmware};
    link.Open();
    EXPECT_EQ(s.client.SetOutput(&s.out, 0), 1);
    // The stream is already set here, so the missing link alone makes both Execute and Init return
    // 0.
    EXPECT_EQ(s.client.Execute("w 01"), 0);
    EXPECT_EQ(libraryLastError(s.client), "No emulator is available");
    EXPECT_EQ(s.client.Init(), 0);
    EXPECT_EQ(libraryLastError(s.client), "No emulator is available");

    IOrvInterface* asInterface = static_cast<IOrvInterface*>(link.asInterface());
    // LinkAttach answers 1 for a link name it does not know, 0 when it takes the object and 2 for
    // an object of the wrong kind. The name is matched without regard to case: "comlink" and
    // "ComLink" reach the same link.
    EXPECT_EQ(s.client.LinkAttach("Other", asInterface), 1);
    EXPECT_EQ(s.client.LinkAttach("comlink", asInterface), 0);
    EXPECT_EQ(s.client.LinkGetInterface(0), asInterface);
    ComProtocolDummy protocol;
    protocol.Attach(link.asInterface());
    EXPECT_EQ(s.client.LinkAttach("ComLink", static_cast<IOrvInterface*>(&protocol)), 0)
        << "a protocol object is taken down to its link";
    EXPECT_EQ(s.client.LinkGetInterface(0), asInterface);
    ChainBroker wrongKind;
    EXPECT_EQ(s.client.LinkAttach("ComLink", static_cast<IOrvInterface*>(&wrongKind)), 2);
    EXPECT_EQ(s.client.LinkGetInterface(0), asInterface) << "the previous link stays";
    // A link and a stream are not enough without Init. The empty request list shows that the
    // refused lines sent nothing to the firmware.
    EXPECT_EQ(s.client.Execute("w 01"), 0);
    EXPECT_EQ(libraryLastError(s.client), "Not initialized: Init must come before Execute");
    EXPECT_TRUE(firmware.requests().empty());

    EXPECT_EQ(s.client.Init(), 1);
    EXPECT_EQ(s.client.Execute(".init r"), 1);
    EXPECT_EQ(s.client.Execute("*3"), 1) << "the count waits for the next byte command line";
    EXPECT_EQ(s.client.Execute("w 01 02 03 04 r 4 = 01 02 03 04"), 1) << s.out.str();
    // Three passes make three requests, so the write and the read of one pass travel together.
    // Init, .init r and the bare *3 add none to the list, which was empty before them.
    EXPECT_EQ(firmware.requests().size(), 3u);
    // The last expected byte is 09 where 04 was written, so the compare fails. The failure report
    // names the line without its *2 prefix.
    EXPECT_EQ(s.client.Execute("*2W 01 02 03 04 R 4 = 01 02 03 09"), 0);
    EXPECT_EQ(libraryLastError(s.client), "") << "line failures are reported on the stream";
    EXPECT_NE(s.out.str().find("FAILED(3): W 01 02 03 04 R 4 = 01 02 03 09"), std::string::npos)
        << s.out.str();

    // A null stream is accepted and takes the old one away. The link is still attached, so the
    // next Execute names the stream as what is missing.
    EXPECT_EQ(s.client.SetOutput(nullptr, 0), 1);
    EXPECT_EQ(s.client.Execute("w 01"), 0);
    EXPECT_EQ(libraryLastError(s.client), "No output stream is available");

    // The codes follow those of LinkAttach: 0 for a link let go, 2 when nothing is attached any
    // more, 1 for an unknown name.
    EXPECT_EQ(s.client.LinkRelease("ComLink"), 0);
    EXPECT_EQ(s.client.LinkRelease("ComLink"), 2);
    EXPECT_EQ(s.client.LinkRelease("Other"), 1);
}

// The JTAG modes create their chain object through the broker beside the library.
TEST(ScantrialLibrary, OldJtagCommandsReachTheControllerThroughTheBrokersChainObject) {
    LoadedScantrial s;
    ASSERT_TRUE(s.client.IsLoaded());
    InterpreterBench bench;
    ASSERT_EQ(s.client.LinkAttach("ComLink", static_cast<IOrvInterface*>(bench.link.asInterface())), 0);
    ASSERT_EQ(s.client.SetOutput(&s.out, 0), 1);
    ASSERT_EQ(s.client.Init(), 1);
    ASSERT_EQ(s.client.Execute(".init j"), 1) << s.out.str();
    // Drops the traffic of .init j, so that the exact compare below sees only the bytes of lcnt.
    bench.link.clearCalls();
    EXPECT_EQ(s.client.Execute("*3"), 1);
    EXPECT_EQ(s.client.Execute("lcnt 64"), 1) << s.out.str();
    // 64 is 0x40, the second byte. The pair appears once although *3 came before it, so the
    // pending count does not repeat lcnt.
    EXPECT_EQ(bench.sent(), (std::vector<std::uint8_t>{0xC0, 0x40}));
    EXPECT_EQ(s.client.Execute("jwi 4 2"), 1);
    EXPECT_EQ(s.client.Execute("jwd -8 01"), 1) << s.out.str();
    // With the length given as -8, the byte 01 arrives with its eight bits reversed, as 0x80, in
    // the register that jwi selected with 2.
    EXPECT_EQ(bench.dataRegister(2), 0x80u);
    EXPECT_EQ(s.client.Execute(".init j"), 1) << "the old mode may be chosen again";
    // The bench is declared after s and so is destroyed before the client; this Init runs while
    // the link still exists.
    s.client.Init();
}

// A command file run through the loaded library: the mode, controller bytes and scans reach the
// simulated controller, and a compare that fails stops the file at its line.
TEST(ScantrialLibrary, CommandFilesRunAgainstTheSimulatedController) {
    TempFolder folder;
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before execdir opens it.
    std::ofstream(folder.file("chain.his")) << "; set up\n.init j\njgeo 4\nlcnt 64\njwi 4 3\njtd 32 0\n"
                                               "=44332211\n=11223344\n.echo never\n";
    LoadedScantrial s;
    ASSERT_TRUE(s.client.IsLoaded());
    InterpreterBench bench;
    ASSERT_EQ(s.client.LinkAttach("ComLink", static_cast<IOrvInterface*>(bench.link.asInterface())), 0);
    ASSERT_EQ(s.client.SetOutput(&s.out, 0), 1);
    ASSERT_EQ(s.client.Init(), 1);
    // The path is given without its extension, and the abort message shows that .his was added.
    // The result is 0 because a line of the file fails.
    EXPECT_EQ(s.client.Execute(("execdir " + folder.file("chain")).c_str()), 0);
    const std::string text = s.out.str();
    EXPECT_NE(text.find("COMMAND FAILED - MACRO " + folder.file("chain.his") + " ABORTED IN LINE 8\n"),
              std::string::npos)
        << text;
    // A pattern is compared from its last two digits: byte 0 of 11223344 is 0x44, while the data
    // starts with 0x11, as the matching 44332211 confirms.
    EXPECT_NE(text.find("    Mismatch in data byte 0: data 0x11 != pattern 0x44\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("never"), std::string::npos) << text;
    const auto sent = bench.sent();
    const std::vector<std::uint8_t> count64{0xC0, 0x40};
    // The pair is searched for anywhere in the traffic, because the other lines of the file send
    // bytes of their own around it.
    EXPECT_NE(std::search(sent.begin(), sent.end(), count64.begin(), count64.end()), sent.end());
    s.client.Init();
}

} // namespace
