// The device lister: GUID texts, the readers of device answers, and listing stand-in emulators in each
// state, with the model filter and the devices that must be dropped.

#include "modules/link_usb/DevEnumUSB.h"
#include "modules/link_usb/GuidText.h"
#include "modules/link_usb/UsbDescriptors.h"
#include "platform/Process.h"

#include "UsbTestBench.h"

#include <cstring>
#include <fstream>

namespace {

// Checks the GUID parser, the readers of raw device answers and the device lister, the last
// against simulated devices. The first tests feed texts and byte tables straight to the parsing
// functions; the later ones share a fixture that holds one lister. Such a test adds devices, sets
// a model filter or device class if it needs one, calls Enumerate and then asks by index, which
// here follows the order of adding. After a change of devices, models or class it calls Enumerate
// again before it reads the new list. Text queries return the size needed, end character included,
// or -1 when there is no answer.
std::string hex(const std::array<std::uint8_t, 16>& bytes) {
    std::string text;
    char digits[3];
    for (auto b : bytes) {
        // Two digits and the end character fill the three places. The leading zero matters: 7 must
        // become "07" to match the hex text from Python.
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

const char* const GOOD_GUIDS[] = {
    "{8E16E7F7-A7F7-4DA1-B438-CE5435C094A8}",
    "{00112233-4455-6677-8899-aabbccddeeff}",
    "{FFFFFFFF-0000-FFFF-0000-0123456789AB}",
};

// Apart from the two of wrong length, the empty one and the null one, every bad text keeps the
// full 38 characters, so a length check alone would let it through. Hex digits are accepted in
// either case.
TEST(GuidTextTest, TextsOfTheExactShapeParseAndOthersAreRefused) {
    struct Case {
        const char* text;
        bool good;
    } cases[] = {
        {"{8E16E7F7-A7F7-4DA1-B438-CE5435C094A8}", true},
        {"{8e16e7f7-a7f7-4da1-b438-ce5435c094a8}", true},
        {"{8E16E7F7-A7F7-4DA1-B438-CE5435C094A}", false},   // 37 characters
        {"{8E16E7F7-A7F7-4DA1-B438-CE5435C094A88}", false}, // 39
        {"8E16E7F7-A7F7-4DA1-B438-CE5435C094A8}}", false},  // no opening brace
        {"{8E16E7F7-A7F7-4DA1-B438-CE5435C094A8)", false},
        {"{8E16E7F7A-7F7-4DA1-B438-CE5435C094A8}", false}, // dash not at 9
        {"{8E16E7F7-A7F7-4DA1-B438-CE5435C0-4A8}", false}, // dash in the digits
        {"{8E16E7F7-A7F7-4DA1-B438-CE5435C094G8}", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(parseGuidText(c.text).has_value(), c.good);
    }
    EXPECT_EQ(*parseGuidText(GOOD_GUIDS[0]), platform::USB_EMULATOR_CLASS);
}

// The first three fields are stored low byte first and the last eight bytes as written:
// {00112233-4455-6677-8899-aabbccddeeff} must give 33221100554477668899aabbccddeeff.
TEST(GuidTextOracle, BytesMatchPythonsLittleEndianLayout) {
    TempFolder folder;
    for (const char* text : GOOD_GUIDS) {
        SCOPED_TRACE(text);
        std::string out = folder.file("bytes");
        // After -c, argv[1] is the GUID text and argv[2] the output file, so neither has to be
        // quoted into the script.
        auto result = platform::runProcess(
            {"python3", "-c",
             "import sys, uuid; open(sys.argv[2], 'w').write(uuid.UUID(sys.argv[1]).bytes_le.hex())", text,
             out});
        ASSERT_EQ(result.exitCode, 0) << result.error;
        std::ifstream file(out);
        std::string expected;
        file >> expected;
        EXPECT_EQ(hex(*parseGuidText(text)), expected);
    }
}

// The first two inputs are one byte short, since a device descriptor has 18 bytes and the serial
// block 8. The third has a correct length of 4 but type 2, where a string descriptor has type 3.
TEST(UsbDescriptorsTest, ReadersCheckEveryLengthTheDeviceGives) {
    EXPECT_FALSE(readDeviceDescriptor(std::vector<std::uint8_t>(17)));
    EXPECT_FALSE(readSerialBlock(std::vector<std::uint8_t>(7)));
    EXPECT_FALSE(readStringDescriptor(std::vector<std::uint8_t>{4, 2, 'A', 0}));
    // A length beyond what came is cut to what came; the odd byte is not a character.
    EXPECT_EQ(readStringDescriptor(std::vector<std::uint8_t>{200, 3, 'A', 0, 0xE9, 0, 'B'}), "A?");
    // Both numbers come low byte first: 67 45 23 01 is 0x01234567 and 03 00 is 3. The two 9s at
    // the end belong to neither field and must not change them.
    auto block = readSerialBlock(std::vector<std::uint8_t>{0x67, 0x45, 0x23, 0x01, 3, 0, 9, 9});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->serial, 0x01234567u);
    EXPECT_EQ(block->model, 3);
}

TEST(UsbDescriptorsTest, BulkPipesAreSoughtInterfaceByInterface) {
    // Builds a seven-byte endpoint descriptor with the packet size low byte first, so 512 becomes
    // 0x00, 0x02. Type 2 is bulk and 3 is interrupt; bit 7 of the address marks the IN direction,
    // as in 0x86.
    auto endpoint = [](std::uint8_t address, std::uint16_t packet, std::uint8_t type = 2) {
        return std::vector<std::uint8_t>{7, 5, address, type, std::uint8_t(packet), std::uint8_t(packet >> 8),
                                         0};
    };
    auto configuration = [](std::vector<std::vector<std::vector<std::uint8_t>>> interfaces) {
        std::vector<std::uint8_t> bytes{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
        for (auto& endpoints : interfaces) {
            bytes.insert(bytes.end(), {9, 4, 0, 0, std::uint8_t(endpoints.size()), 0xFF, 0, 0, 0});
            for (auto& e : endpoints)
                bytes.insert(bytes.end(), e.begin(), e.end());
        }
        // The total length is known only when all descriptors are in place: one interface with two
        // endpoints gives 9 + 9 + 2 * 7 = 32 bytes.
        bytes[2] = std::uint8_t(bytes.size());
        bytes[3] = std::uint8_t(bytes.size() >> 8);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // Indexes count endpoints within the chosen interface, not over the whole configuration.
        // In the second case 0x02 stands third in its interface, hence out 2, and 0x86 second,
        // hence in 1. An out of -1 means that no pair may be found.
        int out, in, packet;
    } cases[] = {
        {"both in one interface",
         configuration({{endpoint(0x02, 512), endpoint(0x04, 512), endpoint(0x86, 512)}}), 0, 2, 512},
        {"first interface has one",
         configuration({{endpoint(0x02, 64)}, {endpoint(0x81, 64), endpoint(0x86, 64), endpoint(0x02, 64)}}),
         2, 1, 64},
        {"split over interfaces", configuration({{endpoint(0x02, 512)}, {endpoint(0x86, 512)}}), -1, -1, 0},
        {"unequal", configuration({{endpoint(0x02, 512), endpoint(0x86, 64)}}), -1, -1, 0},
        {"odd packet size", configuration({{endpoint(0x02, 256), endpoint(0x86, 256)}}), -1, -1, 0},
        {"not bulk", configuration({{endpoint(0x02, 512, 3), endpoint(0x86, 512)}}), -1, -1, 0},
        {"zero length stops the walk", {9, 2, 40, 0, 1, 1, 0, 0x80, 50, 0, 4}, -1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the last case a descriptor of length 0 follows the nine-byte header. Stepping on by
        // that length would never advance, so the walk has to end there although the header
        // promises 40 bytes.
        auto pipes = findBulkPipes(c.bytes);
        ASSERT_EQ(pipes.has_value(), c.out >= 0);
        if (pipes) {
            EXPECT_EQ(pipes->outIndex, c.out);
            EXPECT_EQ(pipes->inIndex, c.in);
            EXPECT_EQ(pipes->packetSize, c.packet);
        }
    }
}

class DevEnumUSBTest : public UsbTestBench {
protected:
    // Takes a member pointer so that one buffer routine serves the getters of this shape. A result
    // of zero or below becomes "(none)", which keeps a refused query apart from a real text.
    std::string text(int (DevEnumUSB::*get)(int, int, char*), int index) {
        char buffer[256] = {};
        return (lister.*get)(index, sizeof buffer, buffer) > 0 ? buffer : "(none)";
    }
    std::string query(int index, const char* key) {
        char buffer[256] = {};
        return lister.QueryDevice(index, key, sizeof buffer, buffer) > 0 ? buffer : "(none)";
    }

    DevEnumUSB lister;
};

// With no device, the -1 that ends each array stands at index 0, so both can be walked without
// knowing the count.
TEST_F(DevEnumUSBTest, NoDeviceListsNothingAndEndsBothArrays) {
    EXPECT_EQ(lister.Enumerate(), 0);
    EXPECT_EQ(lister.GetSerialNumbers()[0], -1);
    EXPECT_EQ(lister.GetDeviceStates()[0], -1);
    EXPECT_EQ(lister.GetDeviceState(0), -1);
    EXPECT_EQ(lister.Unused9(), 0);
    EXPECT_STREQ(lister.InterfaceName(), "IOrvComDevName");
    EXPECT_EQ(lister.InterfaceVersion(), 130);
    EXPECT_EQ(lister.Version(), 112);
}

TEST_F(DevEnumUSBTest, DevicesAreListedFreeInUseOrSharedWithTheirIdentity) {
    sim::UsbDeviceConfig named;
    named.serial = "123456";
    addDevice("a-free", named);
    auto& held = addDevice("b-held");
    addDevice("c-shared").setSharedElsewhere(true);
    addDevice("d-pipe-busy").refusePipe(0);
    // Must stay open while Enumerate runs: this handle is what makes the second device count as in
    // use.
    platform::UsbHandle holder;
    ASSERT_EQ(holder.open(held.path()), platform::UsbOk);

    ASSERT_EQ(lister.Enumerate(), 4);
    // State 0 is free, 1 in use and 2 shared; a refused pipe also counts as in use. The fifth
    // entry is the end mark. Serial 0 belongs to the held device, which could give none.
    const int states[] = {0, 1, 2, 1, -1};
    const int serials[] = {123456, 0, 4711, 4711, -1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lister.GetDeviceStates()[i], states[i]) << i;
        EXPECT_EQ(lister.GetSerialNumbers()[i], serials[i]) << i;
    }
    EXPECT_EQ(text(&DevEnumUSB::GetDeviceName, 0), "USB Emulator:123456");
    EXPECT_EQ(query(0, "model"), "0");
    EXPECT_EQ(query(0, "vid&pid"), "VID_0C7E&PID_0D01");
    EXPECT_EQ(query(0, "DID"), "DID_0100");
    EXPECT_EQ(query(0, "usb_ver"), "0200");
    // The device held elsewhere has its path and nothing else.
    EXPECT_EQ(query(1, "device"), held.path());
    EXPECT_EQ(lister.GetDeviceName(1, 256, nullptr), -1);
    EXPECT_EQ(lister.GetDeviceProduct(1, 256, nullptr), -1);
    // Without a serial string the serial block tells serial and model.
    EXPECT_EQ(text(&DevEnumUSB::GetDeviceName, 2), "USB Emulator:4711");
    EXPECT_EQ(query(2, "model"), "2");
    EXPECT_EQ(lister.QueryDevice(0, "colour", 256, nullptr), -1);
    EXPECT_EQ(lister.QueryDevice(4, "device", 256, nullptr), -1);

    // Held elsewhere, a device whose descriptors name it keeps its name: they are read without access.
    sim::UsbDeviceConfig other;
    other.serial = "654321";
    auto& heldNamed = addDevice("e-held-named", other);
    platform::UsbHandle secondHolder;
    ASSERT_EQ(secondHolder.open(heldNamed.path()), platform::UsbOk);
    ASSERT_EQ(lister.Enumerate(), 5);
    EXPECT_EQ(lister.GetDeviceState(4), 1);
    EXPECT_EQ(text(&DevEnumUSB::GetDeviceName, 4), "USB Emulator:654321");
    EXPECT_EQ(lister.GetSerialNumbers()[4], 654321);
    // Without access nothing but the descriptors can be asked.
    platform::UsbHandle attributes;
    // This open succeeds although secondHolder has the device; only the write that follows is
    // refused.
    ASSERT_EQ(attributes.openAttributes(heldNamed.path()), platform::UsbOk);
    std::uint8_t bytes[4] = {};
    std::size_t got = 0;
    EXPECT_EQ(attributes.write(bytes, sizeof bytes, 100, &got), platform::UsbAccessDenied);
}

TEST_F(DevEnumUSBTest, TextsAreCopiedOnlyWhenTheBufferHoldsThem) {
    addDevice("a");
    ASSERT_EQ(lister.Enumerate(), 1);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // "0200" and its end character need 5 places, so a size of 4 leaves the buffer alone and still
    // reports 5. The key works in capitals here and in small letters elsewhere.
    EXPECT_EQ(lister.QueryDevice(0, "USB_VER", 4, buffer), 5);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(lister.QueryDevice(0, "USB_VER", 5, buffer), 5);
    EXPECT_STREQ(buffer, "0200");
    EXPECT_EQ(lister.GetDeviceProduct(0, 12, buffer), 13);
    EXPECT_EQ(buffer[0], '0');
    // Size 0 without a buffer asks for the size alone: "USB Emulator:4711" has 17 characters, and
    // the end character makes 18.
    EXPECT_EQ(lister.GetDeviceName(0, 0, nullptr), 18);
}

TEST_F(DevEnumUSBTest, AFullSpeedTwoPointZeroDeviceCountsAsOnePointOne) {
    sim::UsbDeviceConfig slow;
    // High-speed bulk endpoints use 512-byte packets, so 64 shows that the device runs at full
    // speed.
    slow.interfaces = {{{0x02, 2, 64}, {0x86, 2, 64}}};
    addDevice("a", slow);
    sim::UsbDeviceConfig old = slow;
    old.bcdUsb = 0x0110;
    addDevice("b", old);
    ASSERT_EQ(lister.Enumerate(), 2);
    EXPECT_EQ(query(0, "usb_ver"), "0110");
    EXPECT_EQ(query(1, "usb_ver"), "0110");
}

TEST_F(DevEnumUSBTest, TheModelFilterKeepsOnlyListedModels) {
    for (int model : {2, 3, 5}) {
        sim::UsbDeviceConfig config;
        config.blockModel = static_cast<std::uint16_t>(model);
        addDevice("model" + std::to_string(model), config);
    }
    // Here -1 stands for a set of models that lets 2 and 3 through but not 5.
    EXPECT_EQ(lister.AddModel(-1), 1);
    ASSERT_EQ(lister.Enumerate(), 2);
    EXPECT_EQ(query(0, "model"), "2");
    EXPECT_EQ(query(1, "model"), "3");
    const int onlyFive[] = {5};
    EXPECT_EQ(lister.SetModels(1, onlyFive), 1);
    ASSERT_EQ(lister.Enumerate(), 1);
    EXPECT_EQ(query(0, "model"), "5");
    // A 0 in the list accepts every model; 7 alone would match none of the three devices.
    const int zeroAccepts[] = {7, 0};
    lister.SetModels(2, zeroAccepts);
    EXPECT_EQ(lister.Enumerate(), 3);
    EXPECT_EQ(lister.SetModels(-1, zeroAccepts), 0);
    EXPECT_EQ(lister.SetModels(1, nullptr), 0);
    // AddModel clears the list it had.
    lister.AddModel(9);
    // No Enumerate has run since AddModel, so index 0 has no state.
    EXPECT_EQ(lister.GetDeviceState(0), -1);
}

// Each of the first seven devices has a single fault, so one that is wrongly tolerated shows as an
// extra entry. The good device comes last, which proves that a failure does not end the listing
// early.
TEST_F(DevEnumUSBTest, DevicesThatFailAReadOrHaveNoPipesAreDropped) {
    addDevice("a-descriptor").failFunction(1004);
    sim::UsbDeviceConfig withSerial;
    withSerial.serial = "77";
    addDevice("b-string", withSerial).failFunction(1005);
    addDevice("c-block").failFunction(1008);
    addDevice("d-config").failFunction(999);
    sim::UsbDeviceConfig oneEndpoint;
    oneEndpoint.interfaces = {{{0x02, 2, 512}}};
    addDevice("e-one-endpoint", oneEndpoint);
    sim::UsbDeviceConfig unequal;
    unequal.interfaces = {{{0x02, 2, 512}, {0x86, 2, 64}}};
    addDevice("f-unequal", unequal);
    addDevice("g-sharing").failFunction(1018);
    addDevice("h-good");
    ASSERT_EQ(lister.Enumerate(), 1);
    EXPECT_EQ(query(0, "device"), devices.back()->path());
}

TEST_F(DevEnumUSBTest, AtMostThirtyTwoDevicesAreListed) {
    // Padding puts dev09 before dev10, so the order of names equals the order of adding and
    // devices[31] is the last one that fits.
    for (int i = 0; i < 33; ++i)
        addDevice("dev" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    ASSERT_EQ(lister.Enumerate(), 32);
    // The end mark needs a place of its own behind the 32 entries.
    EXPECT_EQ(lister.GetDeviceStates()[32], -1);
    EXPECT_EQ(query(31, "device"), devices[31]->path());
}

TEST_F(DevEnumUSBTest, TheDeviceClassDecidesWhatIsListed) {
    addDevice("a");
    lister.SetDeviceClass("{00000000-0000-0000-0000-000000000000}", ORV_DEVICE_CLASS_GUID_TEXT);
    // The text form is converted when it is set, so the kind reads back as a GUID and not as a
    // GUID text.
    EXPECT_EQ(lister.classKind(), ORV_DEVICE_CLASS_GUID);
    EXPECT_EQ(lister.Enumerate(), 0);
    lister.SetDeviceClass(platform::USB_EMULATOR_CLASS.data(), ORV_DEVICE_CLASS_GUID);
    EXPECT_EQ(lister.Enumerate(), 1);
    // A text that does not parse also discards the class set before it, so the device is no longer
    // listed.
    lister.SetDeviceClass("{bad}", ORV_DEVICE_CLASS_GUID_TEXT);
    EXPECT_EQ(lister.classKind(), ORV_DEVICE_CLASS_NONE);
    EXPECT_EQ(lister.Enumerate(), 0);
    lister.SetDeviceClass("EmulatorClass", ORV_DEVICE_CLASS_NAME);
    EXPECT_EQ(lister.classKind(), ORV_DEVICE_CLASS_NAME);
    EXPECT_EQ(lister.Enumerate(), 0);
    // The bytes are a valid class, but 7 is no known kind, and the kind decides.
    lister.SetDeviceClass(platform::USB_EMULATOR_CLASS.data(), 7);
    EXPECT_EQ(lister.classKind(), ORV_DEVICE_CLASS_NONE);
}

} // namespace
