// The USB EEPROM operations through the library stand-in as the program's broker binds it, by file name
// and module record: the identity lines, the image file's line, the image update with its model rule,
// every failure with and without the library's reason, the refusal of an old library, and the object
// given back on every path.

#include "diag/Sondrel/EepromIdentity.h"

#include "UpdateBench.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace sondrel;

// Runs reading, examining and updating of the EEPROM against a simulated library whose contents,
// versions and failures the tests set through the control object. The operations reach that
// library through the broker, as the program does, while the control object sets it up beforehand
// and afterwards reports the calls it received, the number of programmings and the objects still
// held. The tests compare the written text exactly in most places, so spaces and line breaks are
// part of what is checked.
struct EepromLibrary : testing::Test {
    updatebench::ProgramBroker program;
    IOrvAPI* broker = program.get();
    sim::TessmarkControl library{KIV_TESSMARK_MODULE};
    std::ostringstream log;
    EepromIdentity id;

    void SetUp() override { ASSERT_NE(broker, nullptr); }
};

// A broker that finds no library at all, as on a machine without it.
class EmptyBroker final : public IOrvAPI {
public:
    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "EmptyBroker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char*, const char*, const char*) override { return nullptr; }
    void ObjectRelease(IOrvInterface*) override {}
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}
};

TEST_F(EepromLibrary, IdentityLinesAndTheRecord) {
    // Dates and times are packed with their decimal digits as hex digits. 0x20260517 with 0x1430
    // and, month first, 0x05172026 with 0x14300000 both print as 05/17/2026 14:30.
    library.setDevice({3, 0x5A, 4711, 0x20260517, 0x1430, 123456, 0x05172026, 0x14300000});
    ASSERT_EQ(readIdentity("usb0", broker, &log, 9, id), 1) << log.str();
    EXPECT_EQ(log.str(), "  Model: Strovik-USB   S/N:           123456 (05/17/2026 14:30)"
                         "  Version:         4711 (05/17/2026 14:30)");
    EXPECT_EQ(id.serial, 123456u);
    EXPECT_EQ(id.model, 3);
    EXPECT_EQ(id.option, 0x5A);
    EXPECT_EQ(id.version, 4711u);
    // The last number of the Open call is the 9 handed to readIdentity. Reading opens with 2 in
    // the middle, while the update test below expects 3.
    EXPECT_EQ(library.calls(), (std::vector<std::string>{"Open usb0 2 9", "SetOutput stream", "ReadImage"}));
    EXPECT_EQ(library.objects(), 0);

    sim::TessmarkImage fresh;
    // With just the model set, the image carries no serial number, which must print as NOT SET,
    // and model 7 has no name to show.
    fresh.model = 7;
    library.setDevice(fresh);
    std::ostringstream unset;
    ASSERT_EQ(readIdentity("usb0", broker, &unset, 0, id), 1);
    EXPECT_NE(unset.str().find("  Model: HwModelId=7 (unknown)  S/N:          NOT SET"), std::string::npos)
        << unset.str();
}

TEST_F(EepromLibrary, ExamineTheImageFile) {
    library.setFile({2, 0, 12, 0x20260101, 0x0905});
    ASSERT_EQ(examineImageFile(6, "/x/usb.img", "usb0", broker, &log, 0), 1);
    EXPECT_EQ(log.str(), "  Strovik2  Version: 12 (01/01/2026 09:05)");
    // Loading is the last call, so examining a file goes no further than that and programs
    // nothing.
    EXPECT_EQ(library.calls().back(), "LoadImageFile /x/usb.img");
    EXPECT_EQ(library.objects(), 0);
}

TEST_F(EepromLibrary, UpdateUsesTheDefaultModelForAnUnsetOne) {
    // The default is the 5 passed to updateImage. It replaces 0 and the unknown model 7, while 3
    // and 6 are known and stay as they are.
    struct {
        std::uint16_t model;
        std::uint16_t written;
    } cases[] = {{0, 5}, {7, 5}, {3, 3}, {6, 6}};
    for (const auto& c : cases) {
        // Starts the case from a clean library, so that programmed() being 1 and the first call
        // below belong to this case alone.
        library.reset();
        EepromIdentity identity;
        identity.model = c.model;
        identity.option = 0x21;
        std::ostringstream out;
        ASSERT_EQ(updateImage(5, "/x/usb.img", identity, "usb0", broker, &out, 0), 1) << out.str();
        EXPECT_EQ(out.str(), "\nProgramming EEPROM ... OK");
        // The chosen model is also stored back into the caller's identity: 0 comes back as 5.
        EXPECT_EQ(identity.model, c.written);
        EXPECT_EQ(library.device().model, c.written);
        EXPECT_EQ(library.device().option, 0x21);
        EXPECT_EQ(library.programmed(), 1);
        EXPECT_EQ(library.calls().front(), "Open usb0 3 0");
        EXPECT_EQ(library.objects(), 0);
    }
}

TEST_F(EepromLibrary, FailuresWithAndWithoutTheLibrarysReason) {
    struct {
        int operation; // 0 read identity, 1 examine, 2 update
        const char* failing;
        const char* ownText;
    } cases[] = {
        {0, "Open", "Error initializing Tessmark module"},
        {0, "ReadImage", "Error reading EEPROM image"},
        {1, "Open", "Error initializing Tessmark module"},
        {1, "LoadImageFile", "Error loading EEPROM image file"},
        {2, "LoadImageFile", "Error loading EEPROM image file"},
        {2, "SetHwModel", "\nProgramming EEPROM ...\n  Error setting device Hardware Model Id"},
        {2, "Program", "\nProgramming EEPROM ...\n  EEPROM programming failed"},
    };
    for (const auto& c : cases)
        for (const std::string reason : {"", "device removed"}) {
            // Each failing step runs twice, without and with a reason, and the reset keeps a
            // failure set for one run out of the next.
            library.reset();
            library.fail(c.failing, reason);
            std::ostringstream out;
            const int result = c.operation == 0   ? readIdentity("usb0", broker, &out, 0, id)
                               : c.operation == 1 ? examineImageFile(2, "f", "usb0", broker, &out, 0)
                                                  : updateImage(2, "f", id, "usb0", broker, &out, 0);
            EXPECT_EQ(result, 0) << c.failing;
            std::string expected = c.ownText;
            // The library's reason replaces the program's own text for the step.
            if (!reason.empty()) {
                // The heading is printed before SetHwModel and Program but after LoadImageFile.
                // For the first two the expected text becomes the heading followed by "\n  ERROR:
                // device removed\n"; for the other steps it is the error alone.
                const std::string before =
                    expected.rfind("\nProgramming", 0) == 0 ? "\nProgramming EEPROM ..." : "";
                expected = before + "\n  ERROR: device removed\n";
            }
            EXPECT_EQ(out.str(), expected) << c.failing << " reason '" << reason << "'";
            EXPECT_EQ(library.programmed(), 0) << c.failing;
            EXPECT_EQ(library.objects(), 0) << c.failing;
        }
}

TEST_F(EepromLibrary, OldOrMissingLibraryIsRefused) {
    // Both numbers have a minimum, interface 110 and version 112, and the first two cases miss one
    // of them each. Version 112 is the "1.12" of the message.
    struct {
        int interfaceVersion, version;
        bool ok;
    } cases[] = {{110, 111, false}, {109, 112, false}, {110, 112, true}};
    for (const auto& c : cases) {
        library.setVersions(c.interfaceVersion, c.version);
        std::ostringstream out;
        IOrvTessmark* object = loadTessmark(broker, &out);
        EXPECT_EQ(object != nullptr, c.ok);
        if (!c.ok)
            EXPECT_EQ(out.str(), "Old Tessmark.dll installed, please upgrade to DLL ver 1.12 or better\n");
        else
            broker->ObjectRelease(object);
        // A refused object has to be given back by loadTessmark itself, because the caller gets
        // null and has nothing to release.
        EXPECT_EQ(library.objects(), 0) << c.version;
    }
    // An old library is refused before anything is asked of the device.
    library.setVersions(110, 111);
    EXPECT_EQ(readIdentity("usb0", broker, &log, 0, id), 0);
    EXPECT_TRUE(library.calls().empty());

    // A broker that returns no object leads to another message than a library that is too old.
    EmptyBroker none;
    std::ostringstream missing;
    EXPECT_EQ(readIdentity("usb0", &none, &missing, 0, id), 0);
    EXPECT_EQ(missing.str(), "INTERNAL ERROR: Cannot load Tessmark.dll\n");
}

} // namespace
