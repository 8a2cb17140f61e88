// The firmware-update manifest: its head compared byte for byte, its entries read through the INI
// reader up to the first empty line, keys in any case with the last one counting, the model rule, and
// file values that would leave the manifest's folder refused.

#include "diag/Sondrel/UpgManifest.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using sondrel::UpgManifest;

// Writes manifests into a temporary folder, reads them with readUpgManifest and compares the
// return value, the log text and the fields filled in. The table cases share one file that is
// rewritten for each row; a row gives file names without the folder, which the test puts in front,
// and its model and names count only when ok is true. The other tests cover a link that leaves the
// folder, a pipe and a device in place of the manifest, a very large manifest, and how the folder
// part is cut from a path.
struct ManifestCase {
    const char* name;
    const char* text;
    bool ok;
    const char* log;
    int model;
    const char* flash; // the name after the folder, "" when not given
    const char* eeprom;
    const char* etm;
};

// The head is 25 bytes long, so the 24 bytes without the closing bracket are too short. With text
// after the bracket those 25 bytes match, and the failure is the access message, not the format
// one. Model 0 or a word leaves model at -1 with the manifest accepted, while a number out of
// range refuses it: 4294967299 is 2^32 + 3 and -4294967293 is -2^32 + 3, and both would become the
// valid model 3 if cut to 32 bits. 4294967295 would become -1, the mark for no model.
const ManifestCase CASES[] = {
    {"entries up to the empty line",
     "[OrvaneSystemsStrovikUPG]\r\nMODEL=3\r\nFLASH=main.bin\r\n\r\nEEPROM=usb.img\r\n", true, "", 3,
     "main.bin", "", ""},
    {"all three, keys in any case",
     "[OrvaneSystemsStrovikUPG]\nmodel=6\nFlash=a.bin\neeprom=b.img\netm=c.etm\n", true, "", 6, "a.bin",
     "b.img", "c.etm"},
    {"the last occurrence counts",
     "[OrvaneSystemsStrovikUPG]\nMODEL=2\nFLASH=old.bin\nFLASH=new.bin\nMODEL=5\n", true, "", 5, "new.bin",
     "", ""},
    {"model 0", "[OrvaneSystemsStrovikUPG]\nMODEL=0\nFLASH=main.bin\n", true, "", -1, "main.bin", "", ""},
    {"model not a number", "[OrvaneSystemsStrovikUPG]\nMODEL=three\nFLASH=main.bin\n", true, "", -1,
     "main.bin", "", ""},
    // A number no model can be is said to be out of range, and the manifest is refused.
    {"model negative as a signed value", "[OrvaneSystemsStrovikUPG]\nMODEL=4294967295\n", false,
     "ERROR: Device Model id 4294967295 in UPG file is out of range\n", -1, "", "", ""},
    {"model beyond 32 bits, not read as its low bits", "[OrvaneSystemsStrovikUPG]\nMODEL=4294967299\n", false,
     "ERROR: Device Model id 4294967299 in UPG file is out of range\n", -1, "", "", ""},
    {"model far beyond 64 bits", "[OrvaneSystemsStrovikUPG]\nMODEL=99999999999999999999999\n", false,
     "ERROR: Device Model id 99999999999999999999999 in UPG file is out of range\n", -1, "", "", ""},
    {"model with a sign that would wrap", "[OrvaneSystemsStrovikUPG]\nMODEL=-4294967293\n", false,
     "ERROR: Device Model id -4294967293 in UPG file is out of range\n", -1, "", "", ""},
    {"model followed by other text", "[OrvaneSystemsStrovikUPG]\nMODEL=3 (USB)\n", true, "", 3, "", "", ""},
    {"other keys ignored", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nNOTE=x\nFLASHX=y\n", true, "", 3, "", "", ""},
    {"a line beginning with a blank ends the list", "[OrvaneSystemsStrovikUPG]\nMODEL=3\n FLASH=main.bin\n",
     true, "", 3, "", "", ""},
    {"a folder below the manifest's", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=images\\..\\main.bin\n",
     true, "", 3, "images/../main.bin", "", ""},
    {"section line in lower case", "[orvanesystemsstrovikupg]\nMODEL=3\nFLASH=main.bin\n", false,
     "ERROR: UPG file has invalid format\n", -1, "", "", ""},
    {"first byte not a bracket", " [OrvaneSystemsStrovikUPG]\nMODEL=3\n", false,
     "ERROR: UPG file has invalid format\n", -1, "", "", ""},
    {"shorter than 25 bytes", "[OrvaneSystemsStrovikUPG", false, "ERROR: Cannot access selected UPG file.\n",
     -1, "", "", ""},
    {"section line with text after it", "[OrvaneSystemsStrovikUPG]x\nMODEL=3\n", false,
     "ERROR: Cannot access selected UPG file.\n", -1, "", "", ""},
    {"climbing out of the folder", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=..\\other\\main.bin\n", false,
     "ERROR: File ..\\other\\main.bin in UPG file is not allowed\n", -1, "", "", ""},
    {"climbing out through a sub-folder", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nEEPROM=a/../../b.img\n", false,
     "ERROR: File a/../../b.img in UPG file is not allowed\n", -1, "", "", ""},
    {"an absolute path", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nETM=/etc/passwd\n", false,
     "ERROR: File /etc/passwd in UPG file is not allowed\n", -1, "", "", ""},
    {"a drive letter", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=C:\\fw\\main.bin\n", false,
     "ERROR: File C:\\fw\\main.bin in UPG file is not allowed\n", -1, "", "", ""},
    {"the folder itself", "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=.\n", false,
     "ERROR: File . in UPG file is not allowed\n", -1, "", "", ""},
};

TEST(UpgManifest, ChecksAndEntriesAsTheManifestGivesThem) {
    TempFolder folder;
    const std::string path = folder.file("Strovik-USB.upg");
    const std::string base = folder.path().string() + "/";
    for (const ManifestCase& c : CASES) {
        // The temporary stream is closed at the end of this statement, so the text is complete in
        // the file before it is read; trunc removes the previous row's text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        std::ostringstream log;
        UpgManifest manifest;
        EXPECT_EQ(sondrel::readUpgManifest(path, log, manifest), c.ok) << c.name;
        EXPECT_EQ(log.str(), c.log) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(manifest.model, c.model) << c.name;
        // An empty name must give an empty path, not the bare folder.
        auto full = [&](const char* name) { return *name ? base + name : std::string(); };
        EXPECT_EQ(manifest.flash, full(c.flash)) << c.name;
        EXPECT_EQ(manifest.eeprom, full(c.eeprom)) << c.name;
        EXPECT_EQ(manifest.etm, full(c.etm)) << c.name;
    }
}

TEST(UpgManifest, ALinkLeadingOutOfTheFolderIsRefused) {
    TempFolder folder, outside;
    std::ofstream(outside.file("secret.bin")) << "x";
    // By its text images/secret.bin stays below the folder; only following the link shows that it
    // leaves it. own/main.bin is the counterpart in a real sub-folder and must pass.
    std::filesystem::create_directory_symlink(outside.path(), folder.file("images"));
    std::filesystem::create_directory(folder.file("own"));
    std::ofstream(folder.file("own/main.bin")) << "x";
    const std::string path = folder.file("x.upg");
    for (auto [value, ok] : {std::pair{"images/secret.bin", false}, {"own/main.bin", true}}) {
        std::ofstream(path, std::ios::trunc) << "[OrvaneSystemsStrovikUPG]\nMODEL=3\nFLASH=" << value << "\n";
        std::ostringstream log;
        UpgManifest manifest;
        EXPECT_EQ(sondrel::readUpgManifest(path, log, manifest), ok) << value;
        EXPECT_EQ(log.str(), ok ? "" : "ERROR: File " + std::string(value) + " in UPG file is not allowed\n");
    }
}

TEST(UpgManifest, AMissingFileOrOneThatIsNotARegularFileCannotBeAccessed) {
    TempFolder folder;
    // Opening a pipe that has no writer would block, and /dev/zero never ends, so the reader has
    // to look at the type of file, through the link as well, before it reads.
    ASSERT_EQ(::mkfifo(folder.file("fifo.upg").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.file("zero.upg"));
    for (const std::string& path :
         {std::string("/nonexistent/x.upg"), folder.file("fifo.upg"), folder.file("zero.upg")}) {
        std::ostringstream log;
        UpgManifest manifest;
        EXPECT_FALSE(sondrel::readUpgManifest(path, log, manifest)) << path;
        EXPECT_EQ(log.str(), "ERROR: Cannot access selected UPG file.\n") << path;
    }
}

// Many entries, and a last one without a line end far longer than an entry is kept: each read once, the
// last of each key counting.
TEST(UpgManifest, ManyEntriesAndAnUnterminatedHugeOneAreReadInOnePass) {
    TempFolder folder;
    const std::string path = folder.file("many.upg");
    {
        std::ofstream out(path, std::ios::binary);
        out << "[OrvaneSystemsStrovikUPG]\r\n";
        // The models run from 1 to 6 over and over. The first is 1 and the last, for i = 19999, is
        // 19999 % 6 + 1 = 2, so taking the first occurrence would show.
        for (int i = 0; i < 20000; ++i)
            out << "NOTE" << i << "=x\r\nMODEL=" << (i % 6 + 1) << "\r\n";
        // The last entry is over 8 MiB long, has no line end and carries an ignored key; FLASH
        // just before it must still be found.
        out << "FLASH=main.bin\r\nNOTE=" << std::string(8 << 20, 'n');
    }
    std::ostringstream log;
    UpgManifest manifest;
    ASSERT_TRUE(sondrel::readUpgManifest(path, log, manifest)) << log.str();
    EXPECT_EQ(manifest.model, 19999 % 6 + 1);
    EXPECT_EQ(manifest.flash, folder.path().string() + "/main.bin");
}

TEST(UpgManifest, FolderOfTheManifestKeepsItsSeparator) {
    // The cut is after the last slash or backslash. A name without either gives an empty folder,
    // so a file name joined to it stays relative.
    EXPECT_EQ(sondrel::upgFolder("/a/b/x.upg"), "/a/b/");
    EXPECT_EQ(sondrel::upgFolder("C:\\fw\\x.upg"), "C:\\fw\\");
    EXPECT_EQ(sondrel::upgFolder("x.upg"), "");
}

} // namespace
