// The USB EEPROM operations through the library stand-in: the identity lines, the image file's line, the
// image update with its model rule, every failure with and without the library's reason, the refusal
// of an old library, and the object given back on every path.

#include "diag/Sondrel/EepromIdentity.h"
#include "TessmarkModel.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace sondrel;

class TessmarkBroker final : public IOrvAPI {
public:
    sim::TessmarkModel library;
    bool offer = true;
    int created = 0, released = 0;

    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "TessmarkBroker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* className,
                                const char* params) override {
        if (!offer || std::string(interfaceName) != "IOrvTessmark" || std::string(className) != "Tessmark" ||
            std::string(params ? params : "-") != "")
            return nullptr;
        ++created;
        return &library;
    }
    void ObjectRelease(IOrvInterface* object) override { released += object == &library; }
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}
};

TEST(EepromIdentity, IdentityLinesAndTheRecord) {
    TessmarkBroker b;
    b.library.device = {3, 0x5A, 4711, 0x20260517, 0x1430, 123456, 0x05172026, 0x14300000};
    std::ostringstream log;
    EepromIdentity id;
    ASSERT_EQ(readIdentity("usb0", &b, &log, 9, id), 1) << log.str();
    EXPECT_EQ(log.str(), "  Model: Strovik-USB   S/N:           123456 (05/17/2026 14:30)"
                         "  Version:         4711 (05/17/2026 14:30)");
    EXPECT_EQ(id.serial, 123456u);
    EXPECT_EQ(id.model, 3);
    EXPECT_EQ(id.option, 0x5A);
    EXPECT_EQ(id.version, 4711u);
    EXPECT_EQ(b.library.calls.front(), "Open usb0 2 9");
    EXPECT_EQ(b.released, 1);

    TessmarkBroker fresh;
    fresh.library.device.model = 7;
    std::ostringstream unset;
    ASSERT_EQ(readIdentity("usb0", &fresh, &unset, 0, id), 1);
    EXPECT_NE(unset.str().find("  Model: HwModelId=7 (unknown)  S/N:          NOT SET"), std::string::npos)
        << unset.str();
}

TEST(EepromIdentity, ExamineTheImageFile) {
    TessmarkBroker b;
    b.library.file = {2, 0, 12, 0x20260101, 0x0905};
    std::ostringstream log;
    ASSERT_EQ(examineImageFile(6, "/x/usb.img", "usb0", &b, &log, 0), 1);
    EXPECT_EQ(log.str(), "  Strovik2  Version: 12 (01/01/2026 09:05)");
    EXPECT_EQ(b.released, 1);
}

TEST(EepromIdentity, UpdateUsesTheDefaultModelForAnUnsetOne) {
    struct {
        std::uint16_t model;
        std::uint16_t written;
    } cases[] = {{0, 5}, {7, 5}, {3, 3}, {6, 6}};
    for (const auto& c : cases) {
        TessmarkBroker b;
        EepromIdentity id;
        id.model = c.model;
        id.option = 0x21;
        std::ostringstream log;
        ASSERT_EQ(updateImage(5, "/x/usb.img", id, "usb0", &b, &log, 0), 1) << log.str();
        EXPECT_EQ(log.str(), "\nProgramming EEPROM ... OK");
        EXPECT_EQ(id.model, c.written);
        EXPECT_EQ(b.library.device.model, c.written);
        EXPECT_EQ(b.library.device.option, 0x21);
        EXPECT_EQ(b.library.programmed, 1);
        EXPECT_EQ(b.library.calls.front(), "Open usb0 3 0");
        EXPECT_EQ(b.released, 1);
    }
}

TEST(EepromIdentity, FailuresWithAndWithoutTheLibrarysReason) {
    struct {
        int operation; // 0 read identity, 1 examine, 2 update
        const char* failing;
        const char* ownText;
    } cases[] = {
        {0, "Open", "Error initializing Tessmark module"},
        {0, "ReadImage", "Error reading EEPROM image"},
        {1, "LoadImageFile", "Error loading EEPROM image file"},
        {2, "LoadImageFile", "Error loading EEPROM image file"},
        {2, "SetHwModel", "\nProgramming EEPROM ...\n  Error setting device Hardware Model Id"},
        {2, "Program", "\nProgramming EEPROM ...\n  EEPROM programming failed"},
    };
    for (const auto& c : cases)
        for (const std::string reason : {"", "device removed"}) {
            TessmarkBroker b;
            b.library.failures[c.failing] = reason;
            std::ostringstream log;
            EepromIdentity id;
            const int result = c.operation == 0   ? readIdentity("usb0", &b, &log, 0, id)
                               : c.operation == 1 ? examineImageFile(2, "f", "usb0", &b, &log, 0)
                                                  : updateImage(2, "f", id, "usb0", &b, &log, 0);
            EXPECT_EQ(result, 0) << c.failing;
            std::string expected = c.ownText;
            // The library's reason replaces the program's own text for the step.
            if (!reason.empty()) {
                const std::string before =
                    expected.rfind("\nProgramming", 0) == 0 ? "\nProgramming EEPROM ..." : "";
                expected = before + "\n  ERROR: device removed\n";
            }
            EXPECT_EQ(log.str(), expected) << c.failing << " reason '" << reason << "'";
            EXPECT_EQ(b.released, 1) << c.failing;
        }
}

TEST(EepromIdentity, OldOrMissingLibraryIsRefused) {
    struct {
        int interfaceVersion, version;
        bool ok;
    } cases[] = {{110, 111, false}, {109, 112, false}, {110, 112, true}};
    for (const auto& c : cases) {
        TessmarkBroker b;
        b.library.interfaceVersion = c.interfaceVersion;
        b.library.version = c.version;
        std::ostringstream log;
        IOrvTessmark* library = loadTessmark(&b, &log);
        EXPECT_EQ(library != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(log.str(), "Old Tessmark.dll installed, please upgrade to DLL ver 1.12 or better");
            EXPECT_EQ(b.released, 1);
        } else {
            b.ObjectRelease(library);
        }
    }
    TessmarkBroker none;
    none.offer = false;
    std::ostringstream log;
    EepromIdentity id;
    EXPECT_EQ(readIdentity("usb0", &none, &log, 0, id), 0);
    EXPECT_EQ(log.str(), "INTERNAL ERROR: Cannot load Tessmark.dll");
}

} // namespace
