// Update Firmware on a Strovik over the in-process firmware stand-in: the manifest's files counted by
// model, every image read and checked before the flash is erased, the model rules by level with their
// boxes, the production number asked at level 1, the programming order, the outcome boxes with the
// link given back, and the older units' update through their boot loader.

#include "diag/Sondrel/FirmwareUpdate.h"

#include "FlashImageWriter.h"
#include "TraceBoardBench.h"
#include "UpdateBench.h"
#include "diag/Sondrel/TraceBoardFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace updatebench;
using sondrel::onUpdateFirmware;

// Plays complete firmware updates on a bench that holds a simulated flash controller, EEPROM
// library, connection and user. A test writes images into the bench folder, names them in a
// manifest that becomes the chooser's answer, and calls onUpdateFirmware with the bench's context.
// The result is read from the log, the recorded boxes, the flash contents and the counts of
// erasures, programmings, disconnects and live objects. The bench keeps its state between runs, so
// a test that updates twice on one bench resets what its later checks depend on.
struct UpdateFixture : testing::Test {
    Bench bench;

    // A flash image of `model` with a recognisable first kilobyte.
    std::string flashImage(const std::string& name, std::uint16_t model) {
        flashtest::Bytes content(1024);
        // The pattern wraps at 256: byte 0 is 1, byte 1 is 8, and byte 37 is 260 cut to 4. Its
        // bytes are not all 0xFF, so the image counts as firmware.
        for (std::size_t i = 0; i < content.size(); ++i)
            content[i] = std::uint8_t(i * 7 + 1);
        flashtest::ImageFileFields fields;
        fields.model = model;
        const std::string path = bench.folder.file(name);
        flashtest::writeFile(path, flashtest::imageFile(content, fields));
        return path;
    }
    // Writes a trace-board file with a valid magic and a single scan as its payload, enough to
    // pass the check made before programming.
    std::string traceBoardFile(const std::string& name) {
        sondrel::TraceBoardHeader header;
        header.magic = sondrel::TRACE_BOARD_MAGIC;
        header.payloadVersion = 3;
        const std::vector<std::uint8_t> bytes = sondrel::writeTraceBoardImage(header, "SIR 8 TDI (01);\n");
        const std::string path = bench.folder.file(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Puts the section line in front of the entries and makes the file the chooser's answer.
    // Calling it again overwrites the same file, so the last call decides what the next update
    // reads.
    void manifest(const std::string& entries) {
        bench.chosen = bench.file("update.upg", "[OrvaneSystemsStrovikUPG]\n" + entries);
    }
    // Recognises images made by flashImage, whose byte 1 is 1 * 7 + 1 = 8. Images filled with 0x11
    // need a comparison of their own.
    bool flashProgrammed() const { return bench.controller->flash()[1] == 8; }
    std::string boxText(std::size_t i) const { return i < bench.boxes.size() ? bench.boxes[i].text : ""; }
    // Looks at the top level of the bench folder for the .svf working file that programming a
    // trace board needs; folders below it are not searched.
    bool noWorkFileLeft() const {
        for (const auto& entry : std::filesystem::directory_iterator(bench.folder.path()))
            if (entry.path().extension() == ".svf")
                return false;
        return true;
    }
};

TEST_F(UpdateFixture, FlashAloneWhenTheManifestEndsBeforeTheOthers) {
    flashImage("main.bin", 3);
    // The empty line ends the list of entries, so the EEPROM line after it is not read and the log
    // reports that no EEPROM file was given.
    manifest("MODEL=3\nFLASH=main.bin\n\nEEPROM=usb.img\n");
    onUpdateFirmware(bench.context);

    EXPECT_TRUE(bench.has("No file was specified to program EEPROM memory of a USB device\n"))
        << bench.log.str();
    EXPECT_FALSE(bench.has("No file was specified to program FLASH")) << bench.log.str();
    EXPECT_FALSE(bench.has("Programming abandoned.")) << bench.log.str();
    EXPECT_TRUE(flashProgrammed());
    EXPECT_EQ(bench.broker.tessmark.programmed(), 0);
    EXPECT_TRUE(bench.has("\nProgrammed OK\n")) << bench.log.str();
    ASSERT_EQ(bench.boxes.size(), 1u);
    EXPECT_EQ(bench.boxes[0].text,
              "Emulator updated successfully.\n\nPlease disconnect the emulator from USB "
              "port,\nturn the emulator power off and on\nand then connect it again.");
    EXPECT_EQ(bench.boxes[0].icon, platform::MessageIcon::Information);
    // A finished update closes the link: one disconnect, one linkClosed callback, and a null
    // linkObject so that the context no longer points at the closed link.
    EXPECT_EQ(bench.connect.disconnects, 1);
    EXPECT_EQ(bench.linkClosed, 1);
    EXPECT_EQ(bench.context.linkObject, nullptr);
    EXPECT_EQ(bench.broker.live, 0);
    EXPECT_EQ(bench.link.parameter("txrxmode"), "none");
    ASSERT_EQ(bench.chooserCalls.size(), 1u);
    // Without an update file in the settings, the chooser is given the working folder followed by
    // a backslash and the *.upg pattern.
    EXPECT_EQ(bench.chooserCalls[0], std::filesystem::current_path().string() + "\\*.upg");
    // The log shows the emulator's flash before the choice and the image before the programming.
    const std::string log = bench.log.str();
    // If the first text were missing, find would give npos, the largest value, and the comparison
    // would fail, so no separate check for it is needed.
    EXPECT_LT(log.find("Current FLASH (fmt_id=1):"), log.find("FLASH will be programmed with file "));
    EXPECT_LT(log.find("Signature in file (fmt_id=1):"), log.find("Programming FLASH:"));
}

TEST_F(UpdateFixture, AbandonedWhenEveryFileThatCountsIsMissing) {
    // Model 5 counts FLASH and EEPROM only, so a trace-board file alone is not enough.
    Bench five(5);
    // The unit's model is fixed when a bench is built, so model 5 needs its own bench, and the
    // manifest is written through that one instead of through manifest().
    five.chosen = five.file("update.upg", "[OrvaneSystemsStrovikUPG]\nMODEL=5\nETM=board.etm\n");
    onUpdateFirmware(five.context);
    EXPECT_TRUE(five.has("No file was specified to program FLASH memory of a USB device\n"
                         "No file was specified to program EEPROM memory of a USB device\n"
                         "Programming abandoned.\n"))
        << five.log.str();
    EXPECT_EQ(five.controller->eraseCommands(), 0);
    EXPECT_EQ(five.connect.disconnects, 0);
    EXPECT_EQ(five.broker.live, 0);
}

TEST_F(UpdateFixture, NothingIsErasedUntilEveryFileWasReadAndChecked) {
    flashImage("main.bin", 3);
    // A case names the manifest entries, prepares the files or failures they need and gives a
    // piece of the expected log. The model above 32 bits is 2^32 + 3: cut to 32 bits it would
    // become 3, the bench's own model, and the update would go ahead.
    struct Case {
        const char* name;
        std::string entries;
        std::function<void()> arrange;
        const char* expected;
    } cases[] = {
        {"corrupted flash image", "MODEL=3\nFLASH=bad.bin\n",
         [&] { bench.file("bad.bin", "SEF\x1a not an image at all, just text"); }, "\n  ERROR: "},
        {"image of another model than the manifest's", "MODEL=2\nFLASH=main.bin\n", [] {},
         "Device Model specified in FLASH image file (=3) does not match UPG file signature (=2)\n"},
        {"EEPROM image the library refuses", "MODEL=3\nFLASH=main.bin\nEEPROM=usb.img\n",
         [&] { bench.broker.tessmark.fail("LoadImageFile", "bad image"); }, "\n  ERROR: bad image\n"},
        {"trace-board file that is not one", "MODEL=3\nFLASH=main.bin\nETM=board.etm\n",
         [&] { bench.file("board.etm", "nothing"); }, "ETM Flash will be programmed with file "},
        {"no model", "FLASH=main.bin\n", [] {}, "ERROR: Device Model id was not specified in the UPG file\n"},
        {"a model above 32 bits", "MODEL=4294967299\nFLASH=main.bin\n", [] {},
         "ERROR: Device Model id 4294967299 in UPG file is out of range\n"},
        {"file outside the folder", "MODEL=3\nFLASH=../main.bin\n", [] {},
         "ERROR: File ../main.bin in UPG file is not allowed\n"},
        // Images whose checks all hold but that hold no firmware: erasing for them would leave none.
        {"empty flash image", "MODEL=3\nFLASH=empty.bin\n",
         [&] {
             // The image file is well formed but has no content, so the length rule has to stop
             // it, not the check for corruption.
             flashtest::writeFile(bench.folder.file("empty.bin"), flashtest::imageFile({}, {.model = 3}));
         },
         "is too short to be firmware (0 bytes).\n"},
        {"flash image of a few bytes", "MODEL=3\nFLASH=short.bin\n",
         [&] {
             // 63 bytes is one short of the 64-byte images that other tests here program
             // successfully.
             flashtest::writeFile(bench.folder.file("short.bin"),
                                  flashtest::imageFile(flashtest::Bytes(63, 0x11), {.model = 3}));
         },
         "is too short to be firmware (63 bytes).\n"},
        {"flash image that is all erased bytes", "MODEL=3\nFLASH=blank.bin\n",
         [&] {
             // Erased bytes do not count toward the length, which is why 4096 bytes of 0xFF are
             // reported as 0 bytes.
             flashtest::writeFile(bench.folder.file("blank.bin"),
                                  flashtest::imageFile(flashtest::Bytes(4096, 0xFF), {.model = 3}));
         },
         "is too short to be firmware (0 bytes).\n"},
    };
    for (const Case& c : cases) {
        // Empties the log, so that expected text left by an earlier case cannot satisfy this one.
        bench.log.str("");
        // Takes back the failure set by the refused EEPROM image, which would otherwise stop later
        // cases for the wrong reason.
        bench.broker.tessmark.succeed("LoadImageFile");
        // Gives the run an open link again, whatever the previous case did with it.
        bench.context.linkObject = static_cast<IOrvCom*>(&bench.link);
        c.arrange();
        manifest(c.entries);
        onUpdateFirmware(bench.context);
        EXPECT_TRUE(bench.has(c.expected)) << c.name << "\n" << bench.log.str();
        // For the bad trace-board file the expected text is just the announcement of the file, so
        // the absence of an erase command is what proves the refusal.
        EXPECT_EQ(bench.controller->eraseCommands(), 0) << c.name;
        EXPECT_EQ(bench.connect.disconnects, 0) << c.name;
        EXPECT_EQ(bench.broker.live, 0) << c.name;
        EXPECT_TRUE(noWorkFileLeft()) << c.name;
    }
}

TEST_F(UpdateFixture, UnknownModelsAreRefusedAtLevelZeroOnly) {
    flashImage("seven.bin", 7);
    // The manifest and the image agree on model 7, so the rule about differing models does not
    // apply and the refusal comes from the model being unknown.
    manifest("MODEL=7\nFLASH=seven.bin\nEEPROM=usb.img\n");
    onUpdateFirmware(bench.context);
    EXPECT_TRUE(bench.has("\n  ERROR: Image file Device Model=7 is not supported.\n         Please contact "
                          "support@orvane-systems.example for update details.\n"))
        << bench.log.str();
    EXPECT_EQ(bench.controller->eraseCommands(), 0);

    // Here the unit itself is model 7. That is known from its flash alone, so the update is
    // refused before a file is asked for.
    Bench unknown(7);
    unknown.chosen = unknown.file("update.upg", "[OrvaneSystemsStrovikUPG]\nMODEL=7\n");
    onUpdateFirmware(unknown.context);
    EXPECT_TRUE(unknown.has("\n  ERROR: FLASH Device Model=7 is not supported.\n")) << unknown.log.str();
    EXPECT_TRUE(unknown.chooserCalls.empty());

    // The same unit at level 1 passes the model rule and gets as far as the chooser. The single
    // chooser call belongs to this run, as the refused one made none.
    unknown.settings.internalLevel = 1;
    unknown.log.str("");
    onUpdateFirmware(unknown.context);
    EXPECT_FALSE(unknown.has("is not supported")) << unknown.log.str();
    EXPECT_EQ(unknown.chooserCalls.size(), 1u);
}

TEST_F(UpdateFixture, UnreadableFlashAtLevelTenLeavesTheFlashOut) {
    bench.settings.internalLevel = 10;
    // Makes reading the unit's flash fail, which level 10 turns into a warning instead of the end
    // of the update.
    bench.controller->shortenRead(0);
    // An empty answer lets the update go on. A bench left without an answer abandons it, as the
    // end of the production number test shows.
    bench.production = "";
    flashImage("main.bin", 3);
    manifest("MODEL=3\nFLASH=main.bin\nEEPROM=usb.img\n");
    onUpdateFirmware(bench.context);
    EXPECT_TRUE(bench.has("\n  WARNING: cannot read FLASH configuration\n\n")) << bench.log.str();
    EXPECT_FALSE(bench.has("FLASH will be programmed")) << bench.log.str();
    EXPECT_EQ(bench.productionAsked, 1);
    // The manifest names a flash image, yet the flash stays untouched while the EEPROM is
    // programmed and the run still ends as a success.
    EXPECT_EQ(bench.controller->eraseCommands(), 0);
    EXPECT_EQ(bench.broker.tessmark.programmed(), 1);
    EXPECT_TRUE(bench.has("\nProgrammed OK\n"));
}

TEST_F(UpdateFixture, AnotherModelIsRefusedAtLevelZeroAndConfirmedAtLevelOne) {
    flashImage("six.bin", 6);
    // Image and manifest agree on model 6, so the conflict is with the connected unit, which is
    // model 3.
    manifest("MODEL=6\nFLASH=six.bin\nEEPROM=usb.img\n");
    onUpdateFirmware(bench.context);
    ASSERT_EQ(bench.boxes.size(), 1u);
    EXPECT_EQ(bench.boxes[0].caption, "Wrong UPG file was selected");
    EXPECT_EQ(bench.boxes[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(bench.boxes[0].text.rfind("You have selected an upgrade file for a different Device Model.\n\n"
                                        "Please select the file that is compatible with:\n\n   ",
                                        0),
              0u)
        << bench.boxes[0].text;
    EXPECT_EQ(bench.controller->eraseCommands(), 0);

    bench.settings.internalLevel = 1;
    bench.boxes.clear();
    // Queues one answer, which the first box of the next run uses up. The run after it finds the
    // queue empty and gets Yes.
    bench.answers = {platform::AnswerNo};
    onUpdateFirmware(bench.context);
    ASSERT_EQ(bench.boxes.size(), 1u);
    EXPECT_EQ(bench.boxes[0].caption, "Device Model change detected");
    EXPECT_EQ(bench.boxes[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_NE(bench.boxes[0].text.find("(model_id=3, fmt_id=1)\n\nwith image for:\n\n     "),
              std::string::npos)
        << bench.boxes[0].text;
    EXPECT_NE(bench.boxes[0].text.find("(model_id=6, fmt_id=1)\n\nDo you want to continue?\n"),
              std::string::npos);
    EXPECT_TRUE(bench.has("Programming abandoned.\n"));
    EXPECT_EQ(bench.controller->eraseCommands(), 0);

    // Emptying the boxes is enough here, since the answers given above are spent and the link was
    // never closed by the abandoned runs.
    bench.boxes.clear();
    onUpdateFirmware(bench.context); // Yes this time
    EXPECT_TRUE(flashProgrammed()) << bench.log.str();
    EXPECT_EQ(bench.broker.tessmark.programmed(), 1);
}

TEST_F(UpdateFixture, ProductionNumberAskedAtLevelOneWhenTheUnitHasNone) {
    for (int level : {0, 1}) {
        // The -1 builds a unit whose ID area carries no production number.
        Bench fresh(3, -1);
        fresh.settings.internalLevel = level;
        fresh.production = "1a2b";
        flashtest::Bytes content(64, 0x11);
        flashtest::ImageFileFields fields;
        fields.model = 3;
        flashtest::writeFile(fresh.folder.file("main.bin"), flashtest::imageFile(content, fields));
        fresh.chosen = fresh.file("update.upg", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=main.bin\n");
        onUpdateFirmware(fresh.context);
        // The level doubles as the expected count: not asked at level 0, asked once at level 1.
        EXPECT_EQ(fresh.productionAsked, level) << level;
        const auto& flash = fresh.controller->flash();
        // Decodes the ID area straight from the simulated flash, so the number is checked as
        // written and not as logged. The image has to be allocated before the area is set.
        orvflash::OrvFlashID written;
        written.AllocImage();
        written.SetIdArea(flash.data() + sim::StrovikFlashController::ID_AREA_START, 4096);
        if (level == 0) {
            EXPECT_FALSE(fresh.has("  New ")) << fresh.log.str();
            continue;
        }
        EXPECT_TRUE(fresh.has("\nFLASH\n  New ")) << fresh.log.str();
        // The typed text is read as hexadecimal: "1a2b" becomes 0x1A2B. The date below is packed
        // with its digits as hex digits, year first.
        EXPECT_EQ(written.Production(), 0x1A2Bu);
        EXPECT_EQ(written.ProductionDate(), 0x20261215u) << std::hex << written.ProductionDate();
    }

    // No production answer is set on this bench, which acts as a cancelled question: the update
    // stops before the erase.
    Bench cancelled(3, -1);
    cancelled.settings.internalLevel = 1;
    flashtest::writeFile(cancelled.folder.file("main.bin"),
                         flashtest::imageFile(flashtest::Bytes(64, 0x11), {1, 3}));
    cancelled.chosen = cancelled.file("update.upg", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=main.bin\n");
    onUpdateFirmware(cancelled.context);
    EXPECT_EQ(cancelled.productionAsked, 1);
    EXPECT_TRUE(cancelled.has("Programming abandoned.\n"));
    EXPECT_EQ(cancelled.controller->eraseCommands(), 0);
}

TEST_F(UpdateFixture, FlashThenEepromThenTraceBoard) {
    bench.firmware.setModule(0, 0x18); // firmware 8: the trace board is asked for, and there is none
    flashImage("main.bin", 3);
    traceBoardFile("board.etm");
    manifest("MODEL=3\nFLASH=main.bin\nEEPROM=usb.img\nETM=board.etm\n");
    onUpdateFirmware(bench.context);
    const std::string log = bench.log.str();
    const std::size_t flash = log.find("Programming FLASH:"),
                      eeprom = log.find("\nProgramming EEPROM ... OK"),
                      etm = log.find("reason: this Strovik has not ETM capability");
    // The three texts are checked for presence first, because a missing later text would give npos
    // and still pass as coming last.
    ASSERT_NE(flash, std::string::npos) << log;
    ASSERT_NE(eeprom, std::string::npos) << log;
    ASSERT_NE(etm, std::string::npos) << log;
    EXPECT_LT(flash, eeprom);
    EXPECT_LT(eeprom, etm);
    EXPECT_TRUE(flashProgrammed());
    EXPECT_TRUE(noWorkFileLeft());
    // A unit without a trace board still ends its update in the normal way, with the link closed
    // and the objects given back.
    EXPECT_EQ(bench.connect.disconnects, 1);
    EXPECT_EQ(bench.broker.live, 0);
}

TEST_F(UpdateFixture, TraceBoardProgrammedThroughTheChainLayerAndTheProgrammingModule) {
    // The board's flash answers its IDCODE behind the FPGA's bypass bit only when the update handed the
    // programming module both device records and selected the flash.
    const std::string reads = "SIR 8 TDI (01) TDO (01) MASK (03);\nSDR 32 TDI (00000000) TDO (0A5F00D1);\n";
    struct Case {
        const char* what;
        std::string svf;
        std::function<void(traceboardbench::BoardBroker&)> arrange;
        bool ok;
        const char* log; // after "\nProgramming ETM Flash ..."
        std::vector<std::string> released;
        int linkReleases;
    } cases[] = {
        {"programmed",
         reads,
         [](auto&) {},
         true,
         "Power cycle of Strovik ETM board ...\nPower cycle of Strovik ETM board finished successfully\n",
         {"IOrvFusewright", "IOrvJtag"},
         1},
        {"wrong IDCODE",
         "SIR 8 TDI (01);\nSDR 32 TDI (00000000) TDO (0A5F00D3);\n",
         [](auto&) {},
         false,
         "Line   2: Error scanning DR, beginning position=1, nof errors=1\n",
         {"IOrvFusewright", "IOrvJtag"},
         1},
        // Nothing was attached yet, so nothing is let go.
        {"no programming module",
         reads,
         [](auto& board) { board.offerModule = false; },
         false,
         "Cannot create IOrvFusewright interface\n",
         {"IOrvJtag"},
         0},
    };
    for (const Case& c : cases) {
        Bench run;
        // Firmware 8 in the module makes the update ask for a trace board, and the next line puts
        // one there; the ordering test above does the first without the second.
        run.firmware.setModule(0, 0x18);
        run.firmware.setTraceBoard(true);
        traceboardbench::BoardBroker board{run.firmware};
        // Changes the board's broker before the update starts, as the case without a programming
        // module needs.
        c.arrange(board);
        run.broker.board = &board;
        flashtest::writeFile(run.folder.file("main.bin"),
                             flashtest::imageFile(flashtest::Bytes(64, 0x11), {1, 3}));
        sondrel::TraceBoardHeader header;
        header.magic = sondrel::TRACE_BOARD_MAGIC;
        header.payloadVersion = 3;
        // Date and time hold their digits as hex digits, so 0x20261215 and 0x1030 must show up in
        // the signature as 12/15/2026 10:30.
        header.date = 0x20261215;
        header.time = 0x1030;
        flashtest::writeFile(run.folder.file("board.etm"), sondrel::writeTraceBoardImage(header, c.svf));
        run.chosen = run.file("update.upg", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=main.bin\n"
                                            "EEPROM=usb.img\nETM=board.etm\n");
        onUpdateFirmware(run.context);

        EXPECT_TRUE(run.has("\nETM Flash will be programmed with file " + run.folder.file("board.etm") +
                            "\nSignature in file:\n  Strovik-USB  Version: 3 (12/15/2026 10:30)"))
            << c.what << "\n"
            << run.log.str();
        // Heading and result are searched as one string, so nothing may be logged between them.
        EXPECT_TRUE(run.has(std::string("\nProgramming ETM Flash ...") + c.log)) << c.what << "\n"
                                                                                 << run.log.str();
        // A failed trace board takes away the final "Programmed OK" even though the flash and the
        // EEPROM were programmed.
        EXPECT_EQ(run.has("\nProgrammed OK\n"), c.ok) << c.what;
        ASSERT_EQ(run.boxes.size(), 1u) << c.what;
        EXPECT_EQ(
            run.boxes[0].text.rfind(c.ok ? "Emulator updated successfully." : "Emulator update error", 0), 0u)
            << c.what;
        // The board's power is cycled after a successful programming alone, but its outputs end up
        // disabled in the failing cases too.
        EXPECT_EQ(run.firmware.traceBoard().powerCycles, c.ok ? 1 : 0) << c.what;
        EXPECT_TRUE(run.firmware.traceBoard().outputsDisabled) << c.what;
        // The flash and the EEPROM came first; the link is closed after the update either way.
        EXPECT_EQ(run.controller->flash()[1], 0x11) << c.what;
        EXPECT_EQ(run.broker.tessmark.programmed(), 1) << c.what;
        EXPECT_EQ(run.connect.disconnects, 1) << c.what;
        // Every object went back, the chain object let go of the link, and the working file is gone.
        EXPECT_EQ(board.released, c.released) << c.what;
        // The vector above also fixes the order, the programming module before the chain object.
        // This count tells whether the chain object had been attached to the link and let go of
        // it.
        EXPECT_EQ(board.jtagReleases, c.linkReleases) << c.what;
        EXPECT_EQ(board.live, 0) << c.what;
        EXPECT_EQ(run.broker.live, 0) << c.what;
        EXPECT_EQ(run.broker.tessmark.objects(), 0) << c.what;
        for (const auto& entry : std::filesystem::directory_iterator(run.folder.path()))
            EXPECT_NE(entry.path().extension(), ".svf") << c.what;
        // Two released objects mean the programming module existed and played the file. The case
        // without it made no scans to look at.
        if (c.released.size() != 2)
            continue;
        const auto scans = run.firmware.traceBoardChain().recorder.scans();
        ASSERT_EQ(scans.size(), 2u) << c.what;
        // The instruction scan is the 8 bits of the SIR line plus 6 for the FPGA's instruction
        // register. The data scan is 32 bits plus the FPGA's single bypass bit, 33 in all.
        EXPECT_EQ(scans[0].tdi.size(), 14u) << c.what;
        EXPECT_EQ(scans[1].tdi.size(), 33u) << c.what;
    }
}

TEST_F(UpdateFixture, FailedFlashProgrammingKeepsTheLinkAndProgramsNothingFurther) {
    // This erase status makes the erase fail, so the update breaks off in its first programming
    // step.
    bench.controller->setEraseStatus(0x00);
    flashImage("main.bin", 3);
    manifest("MODEL=3\nFLASH=main.bin\nEEPROM=usb.img\n");
    onUpdateFirmware(bench.context);
    ASSERT_EQ(bench.boxes.size(), 1u) << bench.log.str();
    EXPECT_EQ(bench.boxes[0].caption, "Device update error");
    EXPECT_FALSE(bench.boxes[0].text.empty());
    // The reason in the box must be the same text that the log carries as its error.
    EXPECT_TRUE(bench.has("\n  ERROR: " + bench.boxes[0].text + "\n")) << bench.log.str();
    EXPECT_EQ(bench.broker.tessmark.programmed(), 0);
    EXPECT_EQ(bench.connect.disconnects, 0);
    // After a failed flash step the link stays open and in the context, unlike after a failed
    // EEPROM step, where the next test expects a disconnect.
    EXPECT_NE(bench.context.linkObject, nullptr);
}

TEST_F(UpdateFixture, FailedEepromProgrammingIsAnUpdateErrorAndClosesTheLink) {
    // The EEPROM follows the flash, so this failure comes when the flash step is already done. The
    // box then shows the general error text, and the link is closed as after a success.
    bench.broker.tessmark.fail("Program", "");
    flashImage("main.bin", 3);
    manifest("MODEL=3\nFLASH=main.bin\nEEPROM=usb.img\n");
    onUpdateFirmware(bench.context);
    ASSERT_EQ(bench.boxes.size(), 1u);
    EXPECT_EQ(bench.boxes[0].text, "Emulator update error");
    EXPECT_EQ(bench.boxes[0].caption, "Sondrel");
    EXPECT_FALSE(bench.has("Programmed OK"));
    EXPECT_EQ(bench.connect.disconnects, 1);
}

TEST_F(UpdateFixture, TheUpdateFileIsUsedWithoutAskingUntilRefused) {
    flashImage("main.bin", 3);
    // A file named in the settings takes the place of the chooser's answer, so no question is
    // asked.
    bench.settings.updateFile =
        bench.file("named.upg", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=main.bin\n");
    onUpdateFirmware(bench.context);
    EXPECT_TRUE(bench.chooserCalls.empty());
    EXPECT_TRUE(flashProgrammed());

    // The successful update above set linkObject to null, so the second run needs the link put
    // back.
    bench.context.linkObject = static_cast<IOrvCom*>(&bench.link);
    // The mark makes the update ask although a file is named, and the chooser is then offered that
    // file's path as its starting point.
    bench.settings.updateFileRefused = true;
    // No choice stands for a cancelled chooser, which abandons the update.
    bench.chosen.reset();
    bench.log.str("");
    onUpdateFirmware(bench.context);
    ASSERT_EQ(bench.chooserCalls.size(), 1u);
    EXPECT_EQ(bench.chooserCalls[0], bench.settings.updateFile);
    EXPECT_TRUE(bench.has("Programming abandoned.\n"));
}

TEST_F(UpdateFixture, OlderUnitFailureRefusesTheUpdateFile) {
    // An emulator of this name takes the path for older units, which programs from the named file
    // directly and reads no manifest.
    bench.connect.emulator = "WEX";
    bench.settings.updateFile = bench.folder.file("missing.bin");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(bench.folder.path()); // the production files land in the working folder
    onUpdateFirmware(bench.context);
    // Goes back before the checks, so the process is not left inside the bench folder when the
    // bench is destroyed.
    std::filesystem::current_path(before);
    EXPECT_TRUE(bench.chooserCalls.empty());
    EXPECT_TRUE(bench.has("\n\nProgramming using " + bench.settings.updateFile + " file.\n"))
        << bench.log.str();
    ASSERT_EQ(bench.boxes.size(), 1u);
    EXPECT_EQ(bench.boxes[0].text, "Firmware update error.");
    EXPECT_EQ(bench.boxes[0].icon, platform::MessageIcon::Error);
    // The update sets this mark itself after the failure. Without it the next run would take the
    // same missing file again instead of asking.
    EXPECT_TRUE(bench.settings.updateFileRefused);
    EXPECT_EQ(bench.connect.disconnects, 0);

    bench.chosen.reset();
    // The link was not closed by the failure, so the second run uses the context as it is. It asks
    // once, gets no file and abandons.
    onUpdateFirmware(bench.context);
    ASSERT_EQ(bench.chooserCalls.size(), 1u);
    EXPECT_TRUE(bench.has("Programming abandoned.\n"));
}

} // namespace
