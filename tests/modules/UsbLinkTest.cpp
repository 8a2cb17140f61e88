// The USB link object against emulator stand-ins: its parameters, opening by number, serial number and
// path with every refusal, reset of the emulator's processor, the escapes and the device lister it
// hands out; and the module as the broker makes it.

#include "core/OrvAPILocator.h"
#include "interfaces/IOrvComDevName.h"
#include "interfaces/OrvComUSBEscape.h"
#include "modules/link_usb/OrvComUSB.h"

#include "UsbTestBench.h"

#include <cstring>
#include <functional>

namespace {

class UsbLinkTest : public UsbTestBench {
protected:
    // The buffer starts as "unset", so a call that accepts the name but writes nothing shows up as
    // that word, while a refused name gives "(unknown)".
    std::string get(const char* name) {
        char value[ORV_TEXT_BUFFER_SIZE] = "unset";
        return link.ParamGetValue(name, value) ? value : "(unknown)";
    }
    // The buffer is not initialised, so this relies on LastError writing a text even when there is
    // no error; the tests then see an empty string.
    std::string lastError() {
        char text[ORV_TEXT_BUFFER_SIZE];
        link.LastError(text);
        return text;
    }
    // Nothing of a failed open may stay held: the device and both pipes open for somebody else.
    void expectNothingHeld(const sim::UsbDeviceSim& device) {
        platform::UsbHandle handle, output, input;
        EXPECT_EQ(handle.open(device.path()), platform::UsbOk);
        EXPECT_EQ(output.open(device.path() + "\\Pipe00"), platform::UsbOk);
        EXPECT_EQ(input.open(device.path() + "\\Pipe02"), platform::UsbOk);
    }

    // One processor lets the link use "overlapped", which the parameter table expects as the
    // default. With the empty module path there is no maintenance file to look for, so Open raises
    // no question.
    OrvComUSB link{usbTestHost(1, "")};
};

// The rows share one link and run in order, so each starts from the value the row before it left;
// moving a row changes what the later ones must read. The "_log" rows show it: 10 reads 0xA, |0x10
// makes 0x1A, &0x12 leaves 0x12, and ^2 leaves 0x10.
TEST_F(UsbLinkTest, ParametersFollowTheirGetAndSetRules) {
    struct Case {
        const char* name;
        const char* value; // null: only read
        int result;
        const char* reads;
    } cases[] = {
        {"*info", nullptr, 0, "USB (Not opened)"},
        {"*info", "x", 0, "USB (Not opened)"},
        {"*product", "x", 0, ""},
        {"*err", "x", 0, ""},
        {"*anything", "x", 0, "(unknown)"},
        {"timeout", nullptr, 0, "10"},
        {"TIMEOUT", "99", 1, "99"},
        {"timeout", "100", 0, "99"},
        {"timeout", "-1", 0, "99"},
        {"timeout", "5s", 0, "99"},
        {"timeout", "0", 1, "0"},
        {"_log", "9", 1, "9"},
        {"_log", "10", 1, "0xA"},
        {"_log", "|0x10", 1, "0x1A"},
        {"_log", "&0x12", 1, "0x12"},
        {"_log", "^2", 1, "0x10"},
        {"_log", "  0", 1, "0"},
        {"_log", "lots", 0, "0"},
        {"txrxmode", nullptr, 0, "overlapped"},
        {"txrxmode", "none", 1, "none"},
        {"txrxmode", "NotOverlapped", 1, "notoverlapped"},
        {"txrxmode", "overlapped", 1, "overlapped"},
        {"txrxmode", "fast", 0, "overlapped"},
        {"fastread110", nullptr, 0, "yes"},
        {"fastread110", "no", 1, "no"},
        {"fastread110", "maybe", 1, "no"},
        {"maxreadsize", nullptr, 0, "64K"},
        {"maxreadsize", "64k", 1, "64K"},
        {"maxreadsize", "1000", 1, "1000"},
        {"maxreadsize", "2K", 1, "2K"},
        {"maxreadsize", "0", 1, "64K"},
        {"maxreadsize", "65537", 0, "64K"},
        {"maxreadsize", "-1", 0, "64K"},
        {"maxreadsize", "65K", 0, "64K"},
        {"maxwritesize", nullptr, 0, "0"},
        {"maxwritesize", "1K", 1, "1K"},
        {"maxwritesize", "0", 1, "0"},
        {"maxwritesize", "1x", 0, "0"},
        {"sharedmode", nullptr, 0, "no"},
        {"sharedmode", "yes", 1, "yes"},
        {"sharedmode", "perhaps", 0, "yes"},
        {"mode", nullptr, 0, "0"},
        {"mode", "0x3", 1, "3"},
        {"mode", "12", 1, "12"},
        {"mode", "three", 0, "12"},
        {"framer", "e", 1, "e"},
        {"device", "/some/path", 1, "/some/path"},
    };
    // Sizes read back with a K when they divide evenly by 1024, so 64K and 2K keep it but 1000
    // does not. The largest accepted size is 64K, which is 65536, so 65537 is refused, and a read
    // size of 0 brings back 64K.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + (c.value ? c.value : "(read)"));
        // A null value marks a row that only reads, which is how the defaults are checked before
        // anything is set.
        if (c.value) {
            EXPECT_EQ(link.ParamSet(c.name, c.value), c.result);
        }
        // Reading back after a refused value matters as much as after an accepted one: "timeout"
        // set to 100 answers 0 and must still read 99.
        EXPECT_EQ(get(c.name), c.reads);
    }
    // The count covers the listed parameters only. ParamSet also takes names such as "!log",
    // "!sync" and "perflog", which do not appear in the list.
    EXPECT_EQ(link.ParamCount(), 13);
    // The maintenance question prints the current values in this same order, so a change here also
    // changes the text expected in UsbLogTest.cpp.
    const char* order[] = {"*info",      "*product", "device",      "timeout",     "_log",
                           "*err",       "txrxmode", "fastread110", "maxreadsize", "maxwritesize",
                           "sharedmode", "framer",   "mode"};
    char name[ORV_TEXT_BUFFER_SIZE];
    for (int i = 0; i < 13; ++i) {
        ASSERT_EQ(link.ParamGetName(i, name), 1);
        EXPECT_STREQ(name, order[i]);
    }
    // Valid indexes run from 0 to 12, so 13 is the first one past the end and must answer 0.
    EXPECT_EQ(link.ParamGetName(13, name), 0);
    EXPECT_EQ(link.ParamSet("nonsense", "1"), 0);
}

// With four processors the default is already "notoverlapped", and asking for "overlapped" leaves
// it so. The fixture's own link has one processor, which is why a second link is made here.
TEST_F(UsbLinkTest, OverlappedServesOnlyAComputerWithOneProcessor) {
    OrvComUSB several{usbTestHost(4, "")};
    char value[ORV_TEXT_BUFFER_SIZE];
    several.ParamGetValue("txrxmode", value);
    EXPECT_STREQ(value, "notoverlapped");
    several.ParamSet("txrxmode", "overlapped");
    several.ParamGetValue("txrxmode", value);
    EXPECT_STREQ(value, "notoverlapped");
}

// Two devices are present, so an index, a serial number and a path can each pick the wrong one.
// "0" and "1" count in the order the devices were added, while "6002" matches no index and is
// found as a serial number.
TEST_F(UsbLinkTest, OpensByIndexSerialNumberOrPathAndDescribesTheDevice) {
    sim::UsbDeviceConfig first;
    first.serial = "5001";
    addDevice("a", first);
    sim::UsbDeviceConfig second;
    second.productName = "Probe";
    second.serial = "6002";
    // The version words are binary-coded: 0x0203 must read as VER=2.03 and the 0x0110 below as
    // USB1.10. The first device keeps the defaults, which read as 2.02 and USB2.
    second.driverVersion = 0x0203;
    second.bcdUsb = 0x0110;
    // In a USB endpoint address the top bit marks the input direction, so 0x02 is EP2 out and 0x86
    // is EP6 in, the pair that the link's configuration error names.
    second.interfaces = {{{0x02, 2, 64}, {0x86, 2, 64}}};
    addDevice("b", second);
    struct Case {
        std::string device;
        const char* product;
        const char* info;
    } cases[] = {
        {"0", "USB Emulator:5001", "USB2;VER=2.02;VID_0C7E&PID_0D01&DID_0100"},
        {"1", "Probe:6002", "USB1.10;VER=2.03;VID_0C7E&PID_0D01&DID_0100"},
        {"6002", "Probe:6002", "USB1.10;VER=2.03;VID_0C7E&PID_0D01&DID_0100"},
        {devices[0]->path(), "USB Emulator:5001", "USB2;VER=2.02;VID_0C7E&PID_0D01&DID_0100"},
    };
    // One link serves all the rows, so each must end with Close; otherwise the next row could
    // neither change "device" nor open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_EQ(link.ParamSet("device", c.device.c_str()), 1);
        ASSERT_EQ(link.Open(), 1) << lastError();
        EXPECT_EQ(link.IsOpened(), 1);
        EXPECT_EQ(get("*product"), c.product);
        EXPECT_EQ(get("*info"), c.info);
        EXPECT_EQ(link.ParamSet("device", "0"), 0) << "the device stays while open";
        EXPECT_EQ(link.Close(), 1);
        EXPECT_EQ(link.IsOpened(), 0);
        EXPECT_EQ(get("*info"), "USB (Not opened)");
    }
}

// Each row plants one fault, or names a device that cannot be found, and then makes the same four
// checks: Open answers 0, LastError has the exact text, that text is logged once as an error, and
// the device and its pipes are free again.
TEST_F(UsbLinkTest, EveryOpenFailureSaysWhyIsLoggedAndLeavesNothingOpen) {
    struct Case {
        const char* what;
        std::function<void(sim::UsbDeviceSim&)> fault;
        const char* device; // null: the device's path
        bool shared;
        const char* text;
    } cases[] = {
        {"no name", nullptr, "", false, "Device name not specified"},
        {"no such index", nullptr, "5", false, "Device specified as :5 cannot be opened"},
        {"no such serial", nullptr, "999", false, "Device specified as :999 cannot be opened"},
        {"in use", [](auto& d) { d.refuseOpen(true); }, nullptr, false,
         "Cannot open USB device (device in use)"},
        {"no such path", nullptr, "/nowhere/device", false, "Cannot open USB device, error = 0x2"},
        {"descriptor", [](auto& d) { d.failFunction(1004); }, nullptr, false,
         "Failed to read device descriptor, error = 0x1f"},
        {"product string", [](auto& d) { d.failFunction(1005); }, nullptr, false,
         "Failed to read device descriptor, error = 0x1f"},
        {"configuration", [](auto& d) { d.failFunction(999); }, nullptr, false,
         "Invalid Device Config: EP2/EP6 not found/configured properly"},
        {"shared claim", [](auto& d) { d.failFunction(1017); }, nullptr, true,
         "Device already opened in exclusive mode - shared access rejected"},
        {"shared elsewhere", [](auto& d) { d.setSharedElsewhere(true); }, nullptr, false,
         "Device already opened in shared mode - exclusive access rejected"},
        {"output pipe", [](auto& d) { d.refusePipe(0); }, nullptr, false,
         "Cannot open USB device (output channel in use)"},
        {"input pipe", [](auto& d) { d.refusePipe(2); }, nullptr, false,
         "Cannot open USB device (input channel in use)"},
        {"pipe failure", [](auto& d) { d.refusePipe(2, platform::UsbFailed); }, nullptr, false,
         "Failed to open \"Pipe02\", error = 0x1f"},
        {"driver version", [](auto& d) { d.failFunction(1006); }, nullptr, false,
         "Failed to read driver version, error = 0x1f"},
        {"reset", [](auto& d) { d.failFunction(1007); }, nullptr, false,
         "Failed to reset device, error = 0x1f"},
    };
    std::vector<std::string> lines;
    // The vector travels as the context pointer because the callback is a plain function pointer
    // and cannot capture it.
    link.SetLogFun(
        [](void* context, int kind, const char* text) {
            // Kind 0 is the error kind. Open also logs its start as information, which would
            // otherwise break the comparison with a single line.
            if (kind == 0)
                static_cast<std::vector<std::string>*>(context)->push_back(text);
        },
        &lines);
    // At level 0 no lines reach the log function, so the level must be set before the first Open.
    link.ParamSet("_log", "1");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device for each row keeps one row's fault out of the next. As it is the only
        // device present, index 5 and serial number 999 match nothing.
        sim::UsbDeviceSim& device = addDevice("dev" + std::to_string(n++));
        if (c.fault)
            c.fault(device);
        link.ParamSet("device", c.device ? c.device : device.path().c_str());
        link.ParamSet("sharedmode", c.shared ? "yes" : "no");
        // Clearing just before Open leaves only the lines of that call to compare.
        lines.clear();
        EXPECT_EQ(link.Open(), 0);
        EXPECT_EQ(lastError(), c.text);
        EXPECT_EQ(lines, std::vector<std::string>{std::string("USB(0):    ERROR: ") + c.text + "\n"});
        EXPECT_EQ(link.IsOpened(), 0);
        // The refusals are lifted before the check that follows, since it opens the device and
        // both pipes itself and would fail on the planted fault whatever the link had released.
        // Faults set by failFunction can stay, because the check only opens handles.
        device.refuseOpen(false);
        device.setSharedElsewhere(false);
        device.refusePipe(0, platform::UsbOk);
        device.refusePipe(2, platform::UsbOk);
        expectNothingHeld(device);
        devices.clear();
    }
}

TEST_F(UsbLinkTest, AnOpenLinkRefusesASecondOpenAndKeepsTheDevice) {
    auto& device = addDevice("a");
    link.ParamSet("device", device.path().c_str());
    ASSERT_EQ(link.Open(), 1);
    // The refused call must not disturb the first opening: the link still reports itself open, and
    // another handle is still denied the device.
    EXPECT_EQ(link.Open(), 0);
    EXPECT_EQ(lastError(), "Device is already opened");
    EXPECT_EQ(link.IsOpened(), 1);
    platform::UsbHandle other;
    EXPECT_EQ(other.open(device.path()), platform::UsbAccessDenied);
    // Close clears the error text as Open does.
    EXPECT_EQ(link.Close(), 1);
    EXPECT_EQ(lastError(), "");
}

// The processor's control byte is rewritten only in mode 3; modes 1 and 2 send the driver's reset
// alone. The writes flip bit 0x20, add 0x40, then flip 0x20 back. From 0x21 that gives 0x01, 0x41
// and 0x61, so the byte ends as it was with 0x40 added. A byte that already has 0x40 is left
// alone.
TEST_F(UsbLinkTest, ResetRestartsTheEmulatorProcessorOnlyWhenTheModeAsks) {
    struct Case {
        const char* mode;
        std::uint8_t control;
        std::vector<std::uint8_t> writes;
    } cases[] = {
        {"3", 0x00, {0x20, 0x60, 0x40}},
        {"3", 0x21, {0x01, 0x41, 0x61}},
        {"3", 0x40, {}}, // already held in reset
        {"2", 0x00, {}},
        {"1", 0x00, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + " control " + std::to_string(c.control));
        auto& device = addDevice("a");
        device.setMemory(1, 0xE601, c.control);
        link.ParamSet("device", device.path().c_str());
        ASSERT_EQ(link.Open(), 1);
        link.ParamSet("mode", c.mode);
        // Open sends a driver reset of its own, so the record is emptied here; the first request
        // seen below is then the one that Reset made.
        device.clearRequests();
        EXPECT_EQ(link.Reset(), 1);
        EXPECT_EQ(device.writesAt(1, 0xE601), c.writes);
        // The driver's reset request, 1007, must come ahead of any write to the control byte.
        EXPECT_EQ(device.requests().front().function, 1007u);
        link.Close();
        devices.clear();
    }
}

// The error text is followed through a whole cycle: a reset on a closed link sets it, a good Open
// clears it, a failing driver request sets it again, and the first reset that succeeds empties it.
// The escape takes the same path as Reset, failing and succeeding with request 1007.
TEST_F(UsbLinkTest, AFailedResetKeepsItsErrorUntilAResetSucceeds) {
    EXPECT_EQ(link.Reset(), 0);
    EXPECT_EQ(lastError(), "Device is not opened");
    auto& device = addDevice("a");
    link.ParamSet("device", device.path().c_str());
    ASSERT_EQ(link.Open(), 1);
    EXPECT_EQ(lastError(), "");
    device.failFunction(1007);
    EXPECT_EQ(link.Reset(), 0);
    EXPECT_EQ(lastError(), "Failed to reset device, error = 0x1f");
    EXPECT_EQ(link.ComEscape(ORV_USB_ESC_RESET_OR_DRAIN, nullptr), 0);
    device.failFunction(1007, false);
    // The data argument carries the number 4 itself and not an address, so the link must not read
    // through it.
    EXPECT_EQ(link.ComEscape(ORV_USB_ESC_RESET_OR_DRAIN, reinterpret_cast<void*>(std::uintptr_t{4})), 1);
    EXPECT_EQ(lastError(), "");
}

TEST_F(UsbLinkTest, EscapesPassThroughToTheDriver) {
    // On a closed link the answer is "Device is not opened" whatever the code, so the open check
    // comes before the code is looked at.
    EXPECT_EQ(link.ComEscape(4096, nullptr), 0);
    EXPECT_EQ(lastError(), "Device is not opened");
    sim::UsbDeviceConfig config;
    auto& device = addDevice("a", config);
    link.ParamSet("device", device.path().c_str());
    ASSERT_EQ(link.Open(), 1);

    std::uint8_t word[2] = {};
    // The starting values differ from the expected ones, so the 0 read back in sharing, like the
    // empty string in text, proves that the escape wrote there. The sharing state is asked for
    // before the claim row runs, which is why it must be 0.
    std::uint32_t sharing = 7, claim = 0x00010001;
    std::uint32_t words[8] = {};
    char text[8] = "full";
    struct Case {
        int code;
        void* data;
        int result;
        std::uint32_t function; // the driver request it makes, 0 for none
    } cases[] = {
        {4096, nullptr, 0, 0},
        {4100, nullptr, 0, 0},
        {4098, nullptr, 1, 0},
        {4099, nullptr, 1, 0},
        {4101, nullptr, 1, 0},
        {4097, nullptr, 1, 0},
        {ORV_USB_ESC_DRIVER_WORD, word, 2, 1012},
        {ORV_USB_ESC_DRIVER_BLOCK_A, nullptr, 1, 1013},
        {ORV_USB_ESC_DRIVER_BLOCK_B, nullptr, 1, 1015},
        {ORV_USB_ESC_SHARING_STATE, &sharing, 1, 1018},
        {ORV_USB_ESC_DRIVER_WORDS, words, 1, 1019},
        {ORV_USB_ESC_CLAIM_SHARING, &claim, 1, 1017},
        {ORV_USB_ESC_EMPTY_TEXT, text, 0, 0},
        {5000, nullptr, 0, 0},
    };
    // The record is emptied for each row, so an escape that must reach the driver shows exactly
    // one request and one answered by the link itself shows none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        device.clearRequests();
        EXPECT_EQ(link.ComEscape(c.code, c.data), c.result);
        auto requests = device.requests();
        if (c.function) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].function, c.function);
        } else {
            EXPECT_TRUE(requests.empty());
        }
    }
    EXPECT_EQ(word[0], 0x12);
    EXPECT_EQ(sharing, 0u);
    EXPECT_EQ(words[0], 0x19191919u);
    EXPECT_STREQ(text, "");
    // This text comes from code 5000, so that row must stay the last in the table.
    EXPECT_EQ(lastError(), "Invalid Escape code");
}

// A transfer of 150 bytes goes out as pieces of 64, 64 and 22. The last piece starts 128 bytes in,
// at 0x1080, and carries its length of 22 in the third input byte.
TEST_F(UsbLinkTest, MemoryEscapesMoveSixtyFourBytesAPieceAndStopAtAShortOne) {
    auto& device = addDevice("a");
    link.ParamSet("device", device.path().c_str());
    ASSERT_EQ(link.Open(), 1);
    std::vector<std::uint8_t> data(150);
    // The bytes run from 1 to 150, so none is zero and none repeats. A piece that is lost or put
    // in the wrong place shows up when the data is read back into a zeroed buffer.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    struct Case {
        int write, read;
        int space;
        std::uint32_t writeFunction, readFunction;
    } cases[] = {
        {ORV_USB_ESC_WRITE_MEMORY_1, ORV_USB_ESC_READ_MEMORY_1, 0, 1009, 1008},
        {ORV_USB_ESC_WRITE_MEMORY_2, ORV_USB_ESC_READ_MEMORY_2, 1, 1011, 1010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        OrvUsbMemory record{0x1000, 150, data.data()};
        device.clearRequests();
        EXPECT_EQ(link.ComEscape(c.write, &record), 150);
        auto requests = device.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[2].function, c.writeFunction);
        // The request holds the address with its low byte first, so the two bytes are joined in
        // that order.
        EXPECT_EQ(requests[2].input[0] | requests[2].input[1] << 8, 0x1000 + 128);
        EXPECT_EQ(requests[2].input[2], 22);
        EXPECT_EQ(device.memory(c.space, 0x1000 + 149), 150);
        std::vector<std::uint8_t> back(150);
        OrvUsbMemory readRecord{0x1000, 150, back.data()};
        EXPECT_EQ(link.ComEscape(c.read, &readRecord), 150);
        EXPECT_EQ(back, data);
    }
    // The device ends at 0xFFFF: the second piece comes short and the transfer stops there.
    device.clearRequests();
    std::vector<std::uint8_t> tail(200);
    // From 0xFFB0 to the end of the 64K space there are 80 bytes. The first piece brings 64 and
    // the second only 16, so the result is 80 and the remaining pieces are not requested.
    OrvUsbMemory nearEnd{0xFFB0, 200, tail.data()};
    EXPECT_EQ(link.ComEscape(ORV_USB_ESC_READ_MEMORY_3, &nearEnd), 80);
    EXPECT_EQ(device.requests().size(), 2u);
    EXPECT_EQ(device.requests()[0].function, 1014u);
    EXPECT_EQ(link.ComEscape(ORV_USB_ESC_READ_MEMORY_1, nullptr), 0);
}

// Interface names match without regard to case. Every acquire gives a separate object, so each one
// needs its own ReleaseInterface on the same link.
TEST_F(UsbLinkTest, TheDeviceListerIsANewObjectEachTimeAndGoesBackThroughTheLink) {
    IOrvInterface* first = link.AcquireInterface("iorvcomdevname");
    IOrvInterface* second = link.AcquireInterface("IOrvComDevName");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first->Name(), "DevEnumUSB");
    EXPECT_EQ(first->InterfaceVersion(), 130);
    // The device is added after the lister was acquired, so finding it shows that Enumerate looks
    // at the devices when it is called.
    addDevice("a");
    EXPECT_EQ(static_cast<IOrvComDevName*>(first)->Enumerate(), 1);
    link.ReleaseInterface(first);
    link.ReleaseInterface(second);
    EXPECT_EQ(link.AcquireInterface("IOrvOther"), nullptr);
}

TEST_F(UsbLinkTest, LinkedDumpAndTerminalObjectsAreKeptUntilReleased) {
    FakeTerminal dump, terminal;
    // Here 0 is the answer for success, unlike ParamSet and Open, where 0 means refusal; the
    // linkedObject checks below show that the objects were taken.
    EXPECT_EQ(link.LinkAttach("dump", &dump), 0);
    EXPECT_EQ(link.LinkAttach("VioTerminal", &terminal), 0);
    EXPECT_EQ(link.linkedObject("dump"), &dump);
    EXPECT_EQ(link.linkedObject("VioTerminal"), &terminal);
    EXPECT_EQ(link.LinkRelease("dump"), 0);
    EXPECT_EQ(link.linkedObject("dump"), nullptr);
}

// The object comes from the broker instead of a constructor, so its name and version numbers are
// part of what callers rely on. The folder must be set before the broker is fetched and asked for
// the object.
TEST_F(UsbLinkTest, TheBrokerMakesTheLinkFromTheProgramFolder) {
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    IOrvInterface* object = broker->ObjectCreate("IOrvCom", "OrvComUSB", "");
    ASSERT_NE(object, nullptr) << broker->LastError();
    auto* usb = static_cast<IOrvCom*>(object);
    EXPECT_STREQ(usb->Name(), "OrvComUSB");
    EXPECT_EQ(usb->Version(), 218);
    EXPECT_STREQ(usb->InterfaceName(), "IOrvCom");
    EXPECT_EQ(usb->InterfaceVersion(), 100);
    auto& device = addDevice("a");
    EXPECT_EQ(usb->ParamSet("device", "0"), 1);
    EXPECT_EQ(usb->Open(), 1);
    platform::UsbHandle other;
    EXPECT_EQ(other.open(device.path()), platform::UsbAccessDenied);
    // There is no Close before the release, so the successful open after it shows that releasing
    // the object gives the device back.
    broker->ObjectRelease(object);
    EXPECT_EQ(other.open(device.path()), platform::UsbOk) << "releasing the object closes the device";
}

} // namespace
