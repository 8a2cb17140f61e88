// The flash module's device operations against the Strovik firmware stand-in with a flash controller in
// slot 15: each operation's main road for the controller kinds, and the fault that breaks each step,
// with the module always left and the programming routine removed where it must be.

#include "StrovikFirmware.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "tools/OrvFlashID/FlashRoutines.h"
#include "tools/OrvFlashID/OrvFlashID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using orvflash::ID_AREA_SIZE;
using orvflash::ID_AREA_START;
using orvflash::MAIN_AREA_SIZE;
using orvflash::OrvFlashID;

// Shown as 0xF in the module's error texts.
constexpr int SLOT = 15;

// What differs between the controllers: whether a programming routine is loaded into the device
// first, and whether the module is left by a command or by a reset of the device.
struct Kind {
    const char* name;
    int version, subVersion;
    bool routine;
    bool leavesByCommand;
};

// Between them the rows cover both values of each flag. Version 3 leaves by command with or
// without a routine, versions 4 and 2.1 by reset.
const Kind KINDS[] = {
    {"version 3.2, no routine", 3, 2, false, true},
    {"version 3.3, older routine", 3, 3, true, true},
    {"version 4, 64-word routine", 4, 0, true, false},
    {"version 2.1, left by reset", 2, 1, false, false},
};

class FlashDevice : public testing::Test {
protected:
    // Fits the simulated controller into the slot and prepares the module. A test calls it first,
    // since controller is null until then.
    void use(int version, int subVersion) {
        controller = &firmware.addFlashController(SLOT, version, subVersion);
        ASSERT_EQ(link.Open(), 1);
        ASSERT_EQ(flash.AllocImage(), 1);
        // Waiting only adds to a counter, which lets the timeout tests check minutes without
        // spending them.
        flash.setWait([this](int ms) { waited += ms; });
        flash.SetProgressStream(&progress);
    }
    // Content for the main area up to `used` bytes, erased after.
    void fillImage(std::size_t used, unsigned pattern = 3) {
        // A fixed seed gives the same content on each run, so a failing offset can be reproduced.
        std::mt19937 random(pattern);
        Bytes content(used);
        for (auto& b : content)
            b = std::uint8_t(random() % 255); // never 0xFF, so the used length is `used`
        flash.WriteImage(0, int(used), content.data());
    }
    // Reads the simulated chip directly, past the module, so the two can be compared.
    Bytes flashBytes(std::size_t from, std::size_t count) {
        return Bytes(controller->flash().begin() + std::ptrdiff_t(from),
                     controller->flash().begin() + std::ptrdiff_t(from + count));
    }
    Bytes imageBytes(std::size_t from, std::size_t count) {
        Bytes bytes(count);
        flash.ReadImage(int(from), int(count), bytes.data());
        return bytes;
    }
    // The module must never be left selected, whatever happened.
    void expectLeft() {
        // Both are needed: the firmware must be outside the module now, and the controller must
        // have seen at least one leave, which rules out that it was never entered.
        EXPECT_FALSE(firmware.insideFlashController());
        EXPECT_GE(controller->leaves(), 1);
    }
    std::size_t programmedBytes() {
        std::size_t count = 0;
        for (const auto& chunk : link.transmitted())
            if (!chunk.empty() && chunk[0] == 0x09)
                count += chunk.size() / 2;
        // In these chunks two transmitted bytes stand for one programmed byte, the command 0x09
        // and the data, so half the length is the count.
        return count;
    }

    sim::StrovikFirmware firmware;
    // Built from the firmware above it and passed to each operation as the connection.
    sim::StrovikFirmwareLink link{firmware};
    sim::StrovikFlashController* controller = nullptr;
    OrvFlashID flash;
    std::ostringstream progress;
    long waited = 0;
};

TEST(FlashDeviceProbe, FailuresEachHaveTheirText) {
    using Fault = sim::StrovikFirmware::Fault;
    // Each row breaks one step of the probe. Requests are numbered from 0: the first transfer, the
    // selection of the slot, then the answer of the module.
    struct Case {
        const char* name;
        std::function<void(sim::StrovikFirmware&)> arrange;
        const char* error;
    };
    // The last row's 0x53 carries the compatibility version in its upper digit, hence the 5 in the
    // expected text.
    const std::vector<Case> cases = {
        {"no first byte", [](auto& f) { f.setFault(0, Fault::NoReply); },
         "Communication error  in the first transfer to the device."},
        {"not in echo mode", [](auto& f) { f.setFault(0, Fault::WrongByte); },
         "The device is not in the echo mode (0xEF received instead of 0x10)."},
        {"selection not echoed", [](auto& f) { f.setFault(1, Fault::Short); },
         "The device is not in the echo mode."},
        {"module silent", [](auto& f) { f.setFault(2, Fault::NoReply); }, "Module 0xF does not respond."},
        {"no module", [](auto& f) { f.setModule(SLOT, std::nullopt); },
         "Module 0xF does not exist in the device."},
        {"too new", [](auto& f) { f.setModule(SLOT, 0x53); },
         "Module 0xF is too new (compatibility version 5) for this software."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each row, because the faults are tied to request numbers that start
        // with the first transfer.
        sim::StrovikFirmware device;
        c.arrange(device);
        sim::StrovikFirmwareLink deviceLink(device);
        ASSERT_EQ(deviceLink.Open(), 1);
        OrvFlashID module;
        ASSERT_EQ(module.AllocImage(), 1);
        EXPECT_EQ(module.ReadIdArea(&deviceLink, SLOT), 0);
        EXPECT_STREQ(module.LastError(), c.error);
        // Nothing was entered, so nothing is left: no reset, no 0x11.
        EXPECT_EQ(deviceLink.resets(), 0);
    }
}

TEST_F(FlashDevice, BetaControllerIsRefusedAndLeft) {
    // Subversion 0 of version 3 is the one refused, already for reading. The module has been
    // entered by then, so it must be left again, here with one reset.
    use(3, 0);
    EXPECT_EQ(flash.ReadMainArea(&link, SLOT), 0);
    EXPECT_STREQ(flash.LastError(), ORV_FLASH_BETA_TEXT);
    // Two line breaks, so the message is shown as three lines.
    EXPECT_EQ(std::count(flash.LastError(), flash.LastError() + std::strlen(flash.LastError()), '\n'), 2);
    EXPECT_NE(std::string(flash.LastError()).find("Flash controller version 0 is not supported."),
              std::string::npos);
    EXPECT_EQ(link.resets(), 1);
    expectLeft();
}

TEST_F(FlashDevice, ReadAreasFillTheImage) {
    use(3, 2);
    std::mt19937 random(11);
    for (auto& b : controller->flash())
        b = std::uint8_t(random());
    // Set after the random fill, so that the record offset is predictable: the value 2 here gives
    // 48 below.
    controller->flash()[ID_AREA_START + 15] = 2;
    ASSERT_EQ(flash.ReadMainArea(&link, SLOT), 1) << flash.LastError();
    EXPECT_EQ(imageBytes(0, MAIN_AREA_SIZE), flashBytes(0, MAIN_AREA_SIZE));
    // Reading the main area must leave the identification part of the image erased; only the
    // second operation fills it.
    EXPECT_EQ(imageBytes(ID_AREA_START, ID_AREA_SIZE), Bytes(ID_AREA_SIZE, 0xFF));
    expectLeft();
    ASSERT_EQ(flash.ReadIdArea(&link, SLOT), 1) << flash.LastError();
    EXPECT_EQ(imageBytes(ID_AREA_START, ID_AREA_SIZE), flashBytes(ID_AREA_START, ID_AREA_SIZE));
    EXPECT_EQ(flash.RecordOffset(), 48);
    // Each operation enters and leaves the module on its own, so two reads make two leaves.
    EXPECT_EQ(controller->leaves(), 2);
    std::size_t reads = 0;
    for (const auto& chunk : link.transmitted())
        reads += chunk == Bytes{0x0A};
    // One 0x0A request goes out for each block: 2032 for the main area and 16 for the
    // identification area.
    EXPECT_EQ(reads, 2032u + 16u);
}

TEST_F(FlashDevice, ShortBlockStopsTheReadAndKeepsWhatCame) {
    use(4, 1);
    std::fill(controller->flash().begin(), controller->flash().end(), 0x3C);
    // Blocks count from 0, so five whole blocks (1280 bytes) arrive and the sixth is cut short.
    controller->shortenRead(5);
    EXPECT_EQ(flash.ReadMainArea(&link, SLOT), 0);
    EXPECT_STREQ(flash.LastError(), "Communication error  in flash reading");
    EXPECT_EQ(imageBytes(0, 5 * 256), Bytes(5 * 256, 0x3C));
    // None of the short block is kept: its place in the image still reads as erased, so partial
    // data cannot be taken for content.
    EXPECT_EQ(imageBytes(5 * 256, 256), Bytes(256, 0xFF));
    EXPECT_EQ(link.resets(), 1);
    expectLeft();
}

TEST_F(FlashDevice, ProgramFlashForEachControllerKind) {
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        sim::StrovikFirmware device;
        // Made here and not through use(), since each kind needs a device whose counters start
        // from zero.
        auto& flashController = device.addFlashController(SLOT, kind.version, kind.subVersion);
        // Old content the erase must clear: programming can only clear bits.
        std::fill(flashController.flash().begin(), flashController.flash().end(), 0x00);
        sim::StrovikFirmwareLink deviceLink(device);
        ASSERT_EQ(deviceLink.Open(), 1);
        OrvFlashID module;
        ASSERT_EQ(module.AllocImage(), 1);
        long slept = 0;
        module.setWait([&](int ms) { slept += ms; });
        std::ostringstream shown;
        module.SetProgressStream(&shown);
        std::mt19937 random(5);
        Bytes content(3000);
        for (auto& b : content)
            b = std::uint8_t(random() % 255);
        module.WriteImage(0, int(content.size()), content.data());
        module.SetFormatVersion(1);
        module.SetModel(2, 0x20240315, 0x1142);

        ASSERT_EQ(module.ProgramFlash(&deviceLink, SLOT, nullptr), 1) << module.LastError();
        EXPECT_TRUE(std::equal(content.begin(), content.end(), flashController.flash().begin()));
        // The comparison is with the module's area after programming, since ProgramFlash may
        // itself complete the header before writing it.
        EXPECT_EQ(Bytes(flashController.flash().begin() + ID_AREA_START, flashController.flash().end()),
                  Bytes(module.IdArea(), module.IdArea() + ID_AREA_SIZE));
        EXPECT_EQ(flashController.eraseCommands(), 1);
        // A routine that was loaded is removed exactly once on success; kinds without one must not
        // send a removal.
        EXPECT_EQ(flashController.routineRemovals(), kind.routine ? 1 : 0);
        EXPECT_FALSE(flashController.routineLoaded());
        EXPECT_FALSE(device.insideFlashController());
        // The two ways of leaving exclude each other: a kind that leaves by command causes no
        // reset.
        EXPECT_EQ(deviceLink.resets(), kind.leavesByCommand ? 0 : 1);
        EXPECT_EQ(shown.str().substr(0, 8), "Erasing ");
        EXPECT_NE(shown.str().find("\nProgramming ."), std::string::npos);
        EXPECT_EQ(shown.str().back(), '\n');
        EXPECT_EQ(module.controllerVersion(), kind.version);
    }
}

TEST_F(FlashDevice, UsedLengthOfAnErasedAreaIsOneByte) {
    use(3, 2);
    // The rest of the image is still erased, so the used length is found as 1.
    const std::uint8_t first = 0x12;
    flash.WriteImage(0, 1, &first);
    // The option keeps the header from being changed, so the identification area stays entirely
    // 0xFF.
    ASSERT_EQ(flash.ProgramFlash(&link, SLOT, "hwnofix0"), 1) << flash.LastError();
    EXPECT_EQ(controller->flash()[0], 0x12);
    // An erased identification area, left as it is, is one byte too.
    EXPECT_EQ(programmedBytes(), 2u);
    expectLeft();
}

TEST_F(FlashDevice, EraseStatusThatNeverComesIsRetriedFiveTimes) {
    use(3, 3);
    // The controller accepts the erase command but never reports that it has finished.
    controller->setStatusNeverComes(true);
    fillImage(100);
    EXPECT_EQ(flash.ProgramFlash(&link, SLOT, nullptr), 0);
    EXPECT_STREQ(flash.LastError(), "\nFlash erasing timout.");
    EXPECT_EQ(controller->eraseCommands(), 5);
    // Five attempts of 600 polls, 100 ms apart: five minutes, none of it slept here.
    EXPECT_EQ(waited, 5L * 600 * 100);
    // One dot stands for ten polls, that is for one second: 600 polls give 60 dots an attempt and
    // 300 in all. The line is not ended here; the error text begins with its own line break.
    EXPECT_EQ(progress.str(), "Erasing " + std::string(5 * 60, '.'));
    EXPECT_EQ(controller->routineRemovals(), 1);
    expectLeft();
}

TEST_F(FlashDevice, SectorEraseTimeoutHasItsOwnText) {
    use(4, 0);
    controller->setStatusNeverComes(true);
    // The identification area is erased as a sector, not with the whole chip, and its timeout says
    // so.
    EXPECT_EQ(flash.ProgramIdArea(&link, SLOT), 0);
    EXPECT_STREQ(flash.LastError(), "\nFlash sector erasing timout.");
    EXPECT_EQ(controller->routineRemovals(), 1);
    expectLeft();
}

TEST_F(FlashDevice, EraseWithAnErrorStatusStops) {
    use(3, 2);
    // A finished erase that reports an error is final: there is one command, not the five attempts
    // of a missing status.
    controller->setEraseStatus(0x80);
    EXPECT_EQ(flash.ProgramFlash(&link, SLOT, nullptr), 0);
    EXPECT_STREQ(flash.LastError(), "\nFlash erasing aborted with the flash memory status code 0x80.");
    EXPECT_EQ(controller->eraseCommands(), 1);
    expectLeft();
}

TEST_F(FlashDevice, MissingEchoGivesTheFirstUnconfirmedOffset) {
    use(3, 3);
    fillImage(2000);
    // The first 700 bytes are confirmed, so the offset reported is 700, written in hexadecimal as
    // 0x2bc.
    controller->dropEchoFrom(700);
    EXPECT_EQ(flash.ProgramFlash(&link, SLOT, nullptr), 0);
    EXPECT_STREQ(flash.LastError(), "Flash writing failed at address offset 0x2bc");
    // A link failure while programming leaves the routine in place.
    EXPECT_EQ(controller->routineRemovals(), 0);
    expectLeft();
}

TEST_F(FlashDevice, ByteThatProgramsWrongFailsVerification) {
    use(4, 0);
    fillImage(2000);
    // 0x123 is 291, inside the 2000 bytes in use. Programming itself goes through, and the
    // difference is found only when the content is compared.
    controller->programWrongAt(0x123);
    EXPECT_EQ(flash.ProgramFlash(&link, SLOT, nullptr), 0);
    EXPECT_STREQ(flash.LastError(), "Flash verification failed at offset 0x123.");
    EXPECT_EQ(link.resets(), 1);
    expectLeft();
}

TEST_F(FlashDevice, RoutineFailuresRemoveTheRoutine) {
    // The older and the version 4 routines have separate texts for the same three faults: loading,
    // reading back and comparing.
    struct Case {
        const char* name;
        int version, subVersion;
        bool corruptReadBack;
        int shortRequest; // request index cut short, or -1
        const char* error;
    };
    // Requests 0-2 are the probe; 3 loads the routine.
    const std::vector<Case> cases = {
        {"older, read back differs", 3, 3, true, -1, "\nError \"verifying\" FLASH programmer"},
        {"older, load short", 3, 4, false, 3, "\nError \"loading\" FLASH programmer"},
        {"older, read back short", 2, 3, false, 4, "\nError \"reading\" FLASH programmer"},
        {"version 4, read back differs", 4, 0, true, -1,
         "\nError: Failed verification of the flash programmer."},
        {"version 4, load short", 4, 2, false, 3, "\nError: Failed loading the flash programmer."},
        {"version 4, read back short", 4, 2, false, 5, "\nError: Failed reading the flash programmer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::StrovikFirmware device;
        auto& flashController = device.addFlashController(SLOT, c.version, c.subVersion);
        flashController.corruptRoutineReadBack(c.corruptReadBack);
        // -1 means that no request is cut short; those rows use the corrupted read back instead.
        if (c.shortRequest >= 0)
            device.setFault(c.shortRequest, sim::StrovikFirmware::Fault::Short);
        sim::StrovikFirmwareLink deviceLink(device);
        ASSERT_EQ(deviceLink.Open(), 1);
        OrvFlashID module;
        ASSERT_EQ(module.AllocImage(), 1);
        module.setWait([](int) {});
        EXPECT_EQ(module.ProgramFlash(&deviceLink, SLOT, nullptr), 0);
        EXPECT_STREQ(module.LastError(), c.error);
        // The routine is checked before anything is erased, so a bad transfer costs no flash
        // content.
        EXPECT_EQ(flashController.eraseCommands(), 0);
        EXPECT_FALSE(flashController.routineLoaded());
        EXPECT_FALSE(device.insideFlashController());
    }
}

TEST_F(FlashDevice, ProgramIdAreaLeavesTheMainArea) {
    use(3, 2);
    // A mark in the main area that an erase of the whole chip would turn into 0xFF.
    std::fill(controller->flash().begin(), controller->flash().begin() + 100, 0x11);
    // Zeros can only be overwritten after an erase, so the comparison below also proves that the
    // sector was erased.
    std::fill(controller->flash().begin() + ID_AREA_START, controller->flash().end(), 0x00);
    flash.SetFormatVersion(1);
    flash.SetModel(3, 0x20240101, 0x0800);
    ASSERT_EQ(flash.ProgramIdArea(&link, SLOT), 1) << flash.LastError();
    EXPECT_EQ(flashBytes(0, 100), Bytes(100, 0x11));
    EXPECT_EQ(flashBytes(ID_AREA_START, ID_AREA_SIZE), imageBytes(ID_AREA_START, ID_AREA_SIZE));
    EXPECT_EQ(progress.str(), "Erasing .\nProgramming .\n");
    expectLeft();
}

TEST_F(FlashDevice, FillAndRepairModesForTheAreaHeader) {
    // With "hwfill1" the header is filled with 0xFF whatever it held, and the option is found
    // behind a comma too. Without options a zeroed header is repaired to 0xFF, and "hwnofix0"
    // turns that repair off so the zeros are written.
    struct Case {
        const char* options;
        std::uint8_t headerByte; // byte 0 of the area as programmed
    };
    const std::vector<Case> cases = {
        {"hwfill0", 0x00}, {"x,hwfill1", 0xFF}, {nullptr, 0xFF}, {"hwnofix0", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "none");
        sim::StrovikFirmware device;
        auto& flashController = device.addFlashController(SLOT, 3, 2);
        sim::StrovikFirmwareLink deviceLink(device);
        ASSERT_EQ(deviceLink.Open(), 1);
        OrvFlashID module;
        ASSERT_EQ(module.AllocImage(), 1);
        module.setWait([](int) {});
        // A zeroed header, slot byte included, as an image read from a blank part shows it.
        Bytes area(ID_AREA_SIZE, 0xFF);
        // The "hwfill1" row starts from 0x77, which is neither zeroed nor erased, so its 0xFF can
        // only come from the fill and not from the repair.
        std::fill(area.begin(), area.begin() + 16,
                  c.options && std::string(c.options) == "x,hwfill1" ? 0x77 : 0x00);
        area[15] = 0x00;
        // The first byte behind the 16-byte header. It must come through unchanged in each mode.
        area[16] = 30;
        module.SetIdArea(area.data(), int(area.size()));
        ASSERT_EQ(module.ProgramFlash(&deviceLink, SLOT, c.options), 1) << module.LastError();
        EXPECT_EQ(flashController.flash()[ID_AREA_START], c.headerByte);
        EXPECT_EQ(flashController.flash()[ID_AREA_START + 16], 30);
    }
}

} // namespace

namespace {

// The module as the diagnostics program gets it: by interface and class through the broker, driven only
// through its interface table.
TEST(FlashModuleBroker, CreatedByClassAndDrivenThroughItsInterface) {
    setOrvAPIFolder(KIV_BIN_DIR);
    IOrvAPI* broker = getOrvAPI();
    ASSERT_NE(broker, nullptr);
    // The folder must be known to the broker before the object is created, since it finds the
    // class there.
    broker->SetDllFolder(KIV_BIN_DIR);
    auto* flash = static_cast<IOrvFlashID*>(broker->ObjectCreate(IORV_FLASH_ID_NAME, "OrvFlashID", ""));
    ASSERT_NE(flash, nullptr) << broker->LastError();
    // The object gives an empty interface name and hands out no further interfaces, so the
    // broker's result is used directly.
    EXPECT_STREQ(flash->InterfaceName(), "");
    EXPECT_EQ(flash->Version(), 204);
    EXPECT_EQ(flash->AcquireInterface("IOrvFlashID"), nullptr);
    // Without an image every operation refuses at once.
    EXPECT_EQ(flash->ReadImage(0, 1, nullptr), 0);
    ASSERT_EQ(flash->AllocImage(), 1);
    flash->SetFormatVersion(0);
    // The date and time are read digit by digit from the hexadecimal form: 0x20250102 is shown as
    // 01/02/2025 and 0x0304 as 03:04.
    flash->SetModel(6, 0x20250102, 0x0304);
    EXPECT_STREQ(flash->FormatModelRecord(), "Model:       Strovik2 (01/02/2025 03:04)");

    sim::StrovikFirmware device;
    auto& controller = device.addFlashController(SLOT, 3, 2);
    // The wait is not replaced in this test, so a single poll keeps the real waiting short.
    controller.setErasePolls(1);
    sim::StrovikFirmwareLink link(device);
    ASSERT_EQ(link.Open(), 1);
    ASSERT_EQ(flash->ProgramIdArea(&link, SLOT), 1) << flash->LastError();
    EXPECT_TRUE(std::equal(flash->IdArea(), flash->IdArea() + ID_AREA_SIZE,
                           controller.flash().begin() + std::ptrdiff_t(ID_AREA_START)));
    EXPECT_EQ(controller.leaves(), 1);
    // The broker created the object, so it is given back there and not deleted here.
    broker->ObjectRelease(flash);
}

} // namespace
