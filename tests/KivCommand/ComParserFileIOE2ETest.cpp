// The "File I/O" commands against real tools: a program that the cross compiler builds for the test is
// converted by the converter, loaded into the emulator without hardware and checked against objcopy;
// code images made by objcopy and srec_cat are loaded, and saved images compared with srec_cat's.

#include "FileIORig.h"

namespace fileio {
namespace {

class ComParserFileIOE2E : public Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        if (IsSkipped())
            return;
        expected = objcopyFlatBinary(elf, temp.file("prog.bin"), base);
        ASSERT_FALSE(expected.empty());
        clearMemory(base, expected.size());
    }
    std::string tool(const std::vector<std::string>& argv) {
        bool ok = false;
        std::string output = captureOutput(argv, &ok);
        EXPECT_TRUE(ok) << argv[0];
        return output;
    }

    Bytes expected;
    std::uint32_t base = 0;
};

// Image files that the tools made decide these.
using ComParserFileIOOracle = ComParserFileIOE2E;

TEST_F(ComParserFileIOE2E, LoadConvertsWritesMarksLinesAndStartsTheProgram) {
    const std::string output = run("LOAD " + elf);
    const std::string kdb = temp.file("cache/prog.kdb");
    EXPECT_EQ(emulatorMemory(base, expected.size()), expected);
    EXPECT_EQ(pc(), elfEntry(elf) & ~1u);
    EXPECT_GE(drm.bitmaps, 1);
    // Code and data lie in spaces of their own: the data pass is headed by its space's name.
    EXPECT_TRUE(output.starts_with("Initializing CPU.\nLoading KDB file ")) << output;
    EXPECT_NE(output.find("\nLoading lines\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nData memory\n"), std::string::npos) << output;
    const std::size_t resultLine = output.rfind("\nKDB file ");
    ASSERT_NE(resultLine, std::string::npos) << output;
    const std::string kdbName =
        output.substr(resultLine + 10, output.find(" loaded\n", resultLine) - resultLine - 10);
    EXPECT_TRUE(kdbName.ends_with(".kdb")) << output;
    EXPECT_NE(output.find("Path is: " + temp.path().string()), std::string::npos) << output;

    // DB shows the program's initialised data as the ELF holds it.
    const std::uint32_t dataAddress = symbolAddress(elf, "counter");
    ASSERT_NE(dataAddress, 0u);
    const Bytes section =
        Bytes(expected.begin() + (dataAddress - base), expected.begin() + (dataAddress - base) + 12);
    char address[16];
    std::snprintf(address, sizeof address, "0x%X", dataAddress);
    const std::string dump = run(std::string("DB ") + address + " L 12");
    std::string bytes;
    for (std::uint8_t b : section) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", b);
        bytes += text;
    }
    EXPECT_NE(dump.find(bytes), std::string::npos) << dump;

    // The second load of the same file finds the database current and runs no converter.
    const auto written = std::filesystem::last_write_time(kdbName);
    const std::string again = run("LOAD " + elf);
    EXPECT_NE(again.find("KDB file " + kdbName + " loaded\n"), std::string::npos) << again;
    EXPECT_EQ(std::filesystem::last_write_time(kdbName), written);
}

// A build with the compiler's default switch (DWARF 5, which the converter does not read): each LOAD
// says so before its own lines and writes it into the target's system log, also the second, which finds
// the database current and runs no converter; the reason of a refused file comes the same way.
TEST_F(ComParserFileIOE2E, EachLoadSaysAndLogsWhatTheConverterLeftOut) {
    const std::string modern = compileProgram(temp, "modern.elf", "-g");
    ASSERT_FALSE(modern.empty());
    SystemLogLines systemLog;
    target.setSystemLog(&SystemLogLines::write, &systemLog);
    const std::string warning =
        "Warning: unit at 0x0 (DWARF 5) not read: this version is not read - compile with -gdwarf-2";
    const std::string summary =
        "Warning: 1 of 1 compilation units not read: their variables, types and lines are missing";
    std::string kdbName;
    std::filesystem::file_time_type written;
    for (int load = 1; load <= 2; ++load) {
        const std::string output = run("LOAD " + modern);
        EXPECT_TRUE(output.starts_with(warning + "\n" + summary + "\nInitializing CPU.\n")) << output;
        EXPECT_EQ(systemLog.count("FIO: " + warning), static_cast<std::size_t>(load));
        EXPECT_EQ(systemLog.count("FIO: " + summary), static_cast<std::size_t>(load));
        const std::size_t resultLine = output.rfind("\nKDB file ");
        ASSERT_NE(resultLine, std::string::npos) << output;
        if (load == 1) {
            kdbName = output.substr(resultLine + 10, output.find(" loaded\n", resultLine) - resultLine - 10);
            written = std::filesystem::last_write_time(kdbName);
        }
    }
    EXPECT_EQ(std::filesystem::last_write_time(kdbName), written) << "the second load ran no converter";

    // A file the converter refuses: its reason comes before the load's own error.
    std::filesystem::resize_file(modern, 200);
    const std::string refused = run("LOAD " + modern, -1);
    const std::string reason = modern + ": ERROR: damaged ELF file: header tables lie outside the file";
    EXPECT_TRUE(refused.starts_with(reason + "\nERROR: " + modern + " - ")) << refused;
    EXPECT_EQ(systemLog.count("FIO: " + reason), 1u);
    target.setSystemLog(nullptr, nullptr);
}

TEST_F(ComParserFileIOE2E, VerifyFindsAChangedByteAndDropsTheSymbols) {
    run("LOAD " + elf + " /VERIFY");
    const std::string good = run("VERIFY " + elf);
    EXPECT_TRUE(good.starts_with("Verifying KDB file ")) << good;
    EXPECT_NE(good.find(" verified\n"), std::string::npos) << good;

    const std::uint32_t changed = base + 0x10;
    const std::uint8_t byte = expected[0x10] ^ 0xFF;
    ASSERT_EQ(voidrel.emu->MemWrite(0, 1, changed, 1, &byte), ORV_EMU_OK);
    const std::string bad = run("VERIFY " + elf, -1);
    char where[32];
    std::snprintf(where, sizeof where, "0x%06X", changed);
    EXPECT_NE(bad.find(std::string("\nMemory verification error in ") + where + "\n"), std::string::npos)
        << bad;
    std::int32_t start = 0;
    EXPECT_LT(symbols.getAttributeNumber("STARTPC", &start), 0) << "a failed pass closes the symbols";
}

TEST_F(ComParserFileIOOracle, HexAndSRecordImagesLoadAsSrecCatReadsThem) {
    const std::string hex = temp.file("prog.hex");
    const std::string srec = temp.file("prog.s37");
    tool({"arm-none-eabi-objcopy", "-O", "ihex", elf, hex});
    tool({"srec_cat", temp.file("prog.bin"), "-binary", "-offset", std::to_string(base), "-o", srec,
          "-motorola", "-address-length=4", "-execution-start-address=" + std::to_string(elfEntry(elf))});
    const std::string binary =
        tool({"srec_cat", hex, "-intel", "-offset", "-" + std::to_string(base), "-o", "-", "-binary"});
    ASSERT_EQ(Bytes(binary.begin(), binary.end()), expected);

    for (const auto& [command, file, kind] :
         {std::tuple{"LOAD HEX ", hex, "HEX"}, std::tuple{"LOAD SREC ", srec, "SREC"}}) {
        clearMemory(0x3000, expected.size());
        setPc(0);
        const std::string output = run(std::string(command) + file + " 0x2000 /RESTART");
        EXPECT_EQ(emulatorMemory(base + 0x2000, expected.size()), expected) << kind;
        EXPECT_EQ(pc(), elfEntry(elf) + 0x2000) << kind << ": the start record moves with the image";
        EXPECT_TRUE(
            output.starts_with(std::string("Initializing CPU.\nLoading ") + kind + " file " + file + "\n"))
            << output;
        EXPECT_TRUE(
            output.ends_with(std::string("Initializing CPU.\n\n") + kind + " file " + file + " loaded\n"))
            << output;

        // Without /RESTART the PC stays; a changed byte fails the compare.
        setPc(0x40);
        const std::uint8_t byte = 0xEE;
        ASSERT_EQ(voidrel.emu->MemWrite(0, 1, base + 0x2004, 1, &byte), ORV_EMU_OK);
        const std::string verify = run(std::string(command) + file + " 0x2000 /NOCODE /VERIFY", -1);
        EXPECT_TRUE(verify.starts_with(std::string("Verifying ") + kind + " file ")) << verify;
        EXPECT_NE(verify.find("\nMemory verification error in 0x003004\n"), std::string::npos) << verify;
        EXPECT_EQ(pc(), 0x40u);
    }
}

TEST_F(ComParserFileIOOracle, BinaryImagesLoadAndSaveAsSrecCatCutsThem) {
    const std::string flat = temp.file("prog.bin");
    clearMemory(0x8000, expected.size() + 0x10);
    const std::string loaded = run("LOAD BIN " + flat + " 0x8000 /VERIFY");
    EXPECT_EQ(emulatorMemory(0x8000, expected.size()), expected);
    EXPECT_TRUE(loaded.ends_with("\nBIN file " + flat + " loaded and verified\n")) << loaded;

    // A window shorter than the file takes only its part.
    run("LOAD BIN " + flat + " 0x9000 L 0x10");
    EXPECT_EQ(emulatorMemory(0x9000, 0x10), Bytes(expected.begin(), expected.begin() + 0x10));
    EXPECT_EQ(emulatorMemory(0x9010, 4), Bytes(4, 0));

    const std::string saved = temp.file("saved.bin");
    const std::string output = run("SAVE BIN " + saved + " 0x8010 TO 0x80FF");
    EXPECT_EQ(output, "at 0x08010 .\nBIN file " + saved + " saved\n");
    const std::string reference = tool({"srec_cat", flat, "-binary", "-offset", "0x8000", "-crop", "0x8010",
                                        "0x8100", "-offset", "-0x8010", "-o", "-", "-binary"});
    EXPECT_EQ(fileBytes(saved), Bytes(reference.begin(), reference.end()));
    run("SAVE BIN " + saved + " 0x8010 L 0xF0");
    EXPECT_EQ(fileBytes(saved), Bytes(reference.begin(), reference.end()));
}

} // namespace
} // namespace fileio
