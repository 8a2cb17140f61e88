// GHS system calls as the target program makes them: the call number and arguments in R0 to R3, names
// and buffers in target memory, the result in R0, and what happened on the host.

#include "VioTestSupport.h"

#include "KivLo/OrvErrMsg.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

// Address given to the symbol __dotsyscall; a stop there is taken as a system call.
constexpr std::uint32_t handler = 0x1F00;
constexpr std::uint32_t nameA = 0x1000;
constexpr std::uint32_t nameB = 0x1400;
constexpr std::uint32_t data = 0x8000;
constexpr std::uint32_t none = 0xFFFFFFFF; // R0 as -1

class VioGhs : public VioFixture {
protected:
    void SetUp() override {
        VioFixture::SetUp();
        symbols.code = {{"__dotsyscall", handler}};
        ASSERT_EQ(run("enable GHS"), nullptr);
    }

    // Stops the program at the handler with the registers given; R0 afterwards.
    std::uint32_t call(std::uint32_t r0, std::uint32_t r1 = 0, std::uint32_t r2 = 0, std::uint32_t r3 = 0) {
        // The upper half of R0 is the number of registers in use, R0 included, and the lower half
        // the call: 0x30004 is call 4 with R0 to R2. When a call cannot be carried out R0 is not
        // written, so the value returned is then r0 itself.
        setRegisters(r0, r1, r2, r3);
        last = vio.HandleStop(handler);
        return module.script->Register(0);
    }
    std::string errorText() {
        OrvErrMsg shown(&vio);
        return shown.getText();
    }
    std::string fileText(const std::string& name) {
        std::ifstream in(folder.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // What HandleStop returned. It is separate from the answer in R0: a call may fail for the
    // target with -1 in R0 while the stop itself was handled normally.
    std::int32_t last = 0;
};

TEST_F(VioGhs, RegisterProblemsStopTheProgramWithTheirTexts) {
    struct Case {
        std::uint32_t r0;
        std::uint32_t failing;
        std::int32_t result;
        const char* text;
    };
    // Register 99 is one that no call reads, so nothing fails in those cases. The last case shows
    // that the register count is part of the call: 0x30006 creates a file, but 0x20006 is unknown.
    const Case cases[] = {
        {0x50000, 99, -2, "VIOGHS: Wrong number of registers in R0"},
        {0x30004, 2, -3, "VIOGHS: Cannot read register R2"},
        {2, 1, -3, "VIOGHS: Cannot read register R1"}, // exit always reads R1
        {0x40001, 0, -1, "VIOGHS: Cannot read register R0"},
        {0x20006, 99, -4, "VIOGHS: Unhandled SYSCALL code in R0 (0x20006)- execution stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Replaces the register set by the case before, so just one fails at a time.
        module.script->FailRegister(c.failing);
        EXPECT_EQ(call(c.r0), c.r0) << "R0 is left as it was";
        EXPECT_EQ(last, c.result);
        EXPECT_EQ(errorText(), c.text);
    }
}

TEST_F(VioGhs, ExitEndsTheProgramAndClosesEveryFile) {
    putText(nameA, "one.txt");
    putText(nameB, "two.txt");
    call(0x30004, nameA, 0x301);
    call(0x30004, nameB, 0x301);
    EXPECT_EQ(vio.openFileCount(), 2u);
    // The argument 3 appears in the message, while R0 is answered with 1. The two files left open
    // on purpose must be gone afterwards.
    EXPECT_EQ(call(2, 3), 1u);
    EXPECT_EQ(last, ORV_VIO_PROGRAM_END);
    EXPECT_EQ(errorText(), "VIOGHS: 'exit(3)' called - end of program");
    EXPECT_EQ(vio.openFileCount(), 0u);
}

TEST_F(VioGhs, ConsoleCallsGoThroughTheTerminal) {
    terminal.type("123456789\n");
    EXPECT_EQ(call(0x40000, 0, data, 10), 10u);
    EXPECT_EQ(last, ORV_VIO_RETURN);
    EXPECT_EQ(memory(data, 10), "123456789\n");

    // The typed line was used up by the read before, so this one finds nothing and answers -1.
    EXPECT_EQ(call(0x40000, 0, data, 10), none) << "no character came";

    putText(data, "printed text");
    EXPECT_EQ(call(0x40001, 1, data, 7), 7u);
    EXPECT_EQ(terminal.text(), "printed");

    // Memory that cannot be reached is a failure of the stop and not of the call: HandleStop
    // returns -2 and R0 gets no answer, where a refused call would put -1 there.
    module.script->FailMemory(data, data + 4);
    EXPECT_EQ(call(0x40001, 1, data, 7), 0x40001u) << "a failed console write leaves R0";
    EXPECT_EQ(last, -2);
    // A character has to be waiting, or the read would end with -1 for lack of input before it
    // touched the memory.
    terminal.type("x");
    EXPECT_EQ(call(0x40000, 0, data, 1), 0x40000u);
    EXPECT_EQ(last, -2);
}

TEST_F(VioGhs, SimpleCallsAnswerWithoutTouchingTheHost) {
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t now = call(0xE);
    // The answer lies between the host's time before the call and two seconds later, which leaves
    // room for a slow run.
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    EXPECT_EQ(call(0x10), 0u);
    EXPECT_EQ(call(0x14), 0u);
    EXPECT_EQ(call(0x20005, 77), none) << "closing a handle the table does not hold";
    EXPECT_EQ(vio.openFileCount(), 0u);
}

TEST_F(VioGhs, FilesAreOpenedWrittenSeekedReadAndClosed) {
    putText(nameA, "data.bin");
    putText(data, "0123456789");
    const std::uint32_t fd = call(0x30006, nameA, 0666); // creat
    ASSERT_NE(fd, none);
    EXPECT_GE(fd, 2u) << "files never take the console handles";
    EXPECT_EQ(call(0x40001, fd, data, 10), 10u);
    EXPECT_EQ(call(0x20005, fd), 0u);

    const std::uint32_t rd = call(0x30004, nameA, 0x4000); // read-only, text
    ASSERT_NE(rd, none);
    EXPECT_EQ(call(0x40007, rd, 4, 0), 4u);
    // 100 bytes are asked for, but from position 4 only 6 of the 10 are left, and the answer is
    // the number moved.
    EXPECT_EQ(call(0x40000, rd, data + 0x100, 100), 6u);
    EXPECT_EQ(memory(data + 0x100, 6), "456789");
    // Origin 2 counts from the end: 10 - 3 = 7.
    EXPECT_EQ(call(0x40007, rd, static_cast<std::uint32_t>(-3), 2), 7u);
    EXPECT_EQ(call(0x40007, rd, 0, 3), none) << "an origin the call does not know";
    EXPECT_EQ(call(0x40001, rd, data, 1), none) << "a read-only file takes no write";
    EXPECT_EQ(call(0x20005, rd), 0u);
    EXPECT_EQ(call(0x20005, rd), none);
}

TEST_F(VioGhs, OpenFlagsAndModesAreTranslatedBitByBit) {
    struct Case {
        const char* name;
        std::uint32_t r0;
        std::uint32_t flags;
        std::uint32_t mode; // R3 of 0x40004
        const char* before; // file content before, null: no file
        bool opens;
        const char* write; // written through the handle
        const char* after;
        unsigned permissions; // of the file after, 0: not checked
    };
    // The cases differ in single bits of the flags: 1 opens for writing and 2 for both ways, 8
    // appends, 0x100 creates, 0x200 truncates, and 0x400 refuses a file that exists. So 0x109 adds
    // "+1" behind "old", while 0x8002, without 0x200, overwrites "ab" and leaves "cd".
    const Case cases[] = {
        {"ro-missing", 0x30004, 0x0, 0, nullptr, false, nullptr, nullptr, 0},
        {"wo-create", 0x30004, 0x301, 0, nullptr, true, "new", "new", 0600},
        {"append", 0x30004, 0x109, 0, "old", true, "+1", "old+1", 0},
        {"trunc", 0x30004, 0x201, 0, "longer text", true, "ab", "ab", 0},
        {"exclusive", 0x30004, 0x501, 0, "kept", false, nullptr, "kept", 0},
        {"rw-binary", 0x30004, 0x8002, 0, "abcd", true, "XY", "XYcd", 0},
        {"readonly-mode", 0x40004, 0x301, 0444, nullptr, true, "r", "r", 0400},
        {"writeonly-mode", 0x40004, 0x301, 0222, nullptr, true, "w", "w", 0200},
        {"zero-mode", 0x40004, 0x301, 0, nullptr, true, "z", "z", 0600},
    };
    ::umask(0);
    // With the umask at 0 during the loop, the permissions found are those the call asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before != nullptr)
            std::ofstream(folder.file(c.name), std::ios::binary) << c.before;
        putText(nameA, c.name);
        // R3 is set in each case but counts only for 0x40004; with 0x30004 the register count
        // stops at R2.
        const std::uint32_t fd = call(c.r0, nameA, c.flags, c.mode);
        EXPECT_EQ(fd != none, c.opens);
        if (fd != none && c.write != nullptr) {
            putText(data, c.write);
            EXPECT_EQ(call(0x40001, fd, data, static_cast<std::uint32_t>(std::strlen(c.write))),
                      std::strlen(c.write));
            EXPECT_EQ(call(0x20005, fd), 0u);
        }
        if (c.after != nullptr) {
            EXPECT_EQ(fileText(c.name), c.after);
        }
        // Only the owner's bits are kept: 0444 becomes 0400 and 0222 becomes 0200. A mode of 0
        // gives 0600, the same as a call without a mode. The file with 0400 can still be written
        // here, because permissions are checked when a file is opened and not on each write.
        if (c.permissions != 0) {
            struct stat info {};
            ASSERT_EQ(::stat(folder.file(c.name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, c.permissions);
        }
    }
    ::umask(022);
}

// Unlike the creat of POSIX, which truncates whatever the mode, this call leaves the content alone
// when the mode has no write bit.
TEST_F(VioGhs, CreateTakesItsFlagsFromThePermissionBits) {
    std::ofstream(folder.file("ro"), std::ios::binary) << "keep";
    putText(nameA, "ro");
    const std::uint32_t fd = call(0x30006, nameA, 0444); // readable only: create without truncate
    ASSERT_NE(fd, none);
    EXPECT_EQ(call(0x20005, fd), 0u);
    EXPECT_EQ(fileText("ro"), "keep");
}

TEST_F(VioGhs, NamesAreReadWholeAndStayInsideTheHostFolder) {
    // Opening creates files but no folders, so "sub" must be there for the names that go through
    // it.
    std::filesystem::create_directory(folder.path() / "sub");
    // 4 + 150 + 4 = 158 characters.
    const std::string longName = "sub/" + std::string(150, 'n') + ".txt";
    struct Case {
        std::string name;
        bool opens;
        const char* file; // created below the folder
    };
    // A backslash counts as a separator. ".." is allowed as long as the path ends inside the
    // folder: "sub/../inside.txt" does, "sub/../../escape.txt" goes one level too far. An absolute
    // path is refused even when it points into the folder itself.
    const std::vector<Case> cases = {
        {longName, true, nullptr},
        {"sub\\win.txt", true, "sub/win.txt"},
        {"sub/../inside.txt", true, "inside.txt"},
        {"./dot.txt", true, "dot.txt"},
        {"../escape.txt", false, nullptr},
        {"sub/../../escape.txt", false, nullptr},
        {folder.file("absolute.txt"), false, nullptr},
        {"c:\\drive.txt", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putText(nameA, c.name);
        const std::uint32_t fd = call(0x30004, nameA, 0x301);
        EXPECT_EQ(fd != none, c.opens);
        if (fd != none)
            call(0x20005, fd);
        if (c.file != nullptr) {
            EXPECT_TRUE(std::filesystem::exists(folder.path() / c.file));
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder.path() / longName))
        << "a name over 112 characters is read whole";
    // A refused name must also leave nothing behind, so the places it would have reached are
    // checked as well as the answer.
    EXPECT_FALSE(std::filesystem::exists(folder.path().parent_path() / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("absolute.txt")));
}

TEST_F(VioGhs, RemoveRenameAndAccessActOnHostFiles) {
    std::ofstream(folder.file("old.txt")) << "x";
    putText(nameA, "old.txt");
    putText(nameB, "new.txt");
    EXPECT_EQ(call(0x3000B, nameA, 0), 0u);
    EXPECT_EQ(call(0x3000B, nameA, 6), 0u);
    EXPECT_EQ(call(0x30009, nameA, nameB), 0u);
    // The rename has taken the old name away, so the access that succeeded above now fails.
    EXPECT_EQ(call(0x3000B, nameA, 0), none);
    EXPECT_EQ(call(0x20008, nameB), 0u);
    EXPECT_EQ(call(0x20008, nameB), none);
    putText(nameB, "../out.txt");
    // The file was moved and removed above; it is made again so that the refused rename has a
    // source, which must still be there afterwards.
    std::ofstream(folder.file("old.txt")) << "x";
    EXPECT_EQ(call(0x30009, nameA, nameB), none) << "a rename out of the folder is refused";
    EXPECT_TRUE(std::filesystem::exists(folder.file("old.txt")));
}

TEST_F(VioGhs, LargeTransfersMoveInBoundedStepsAndAreNotSizedByTheCount) {
    // The pattern repeats every 26 bytes, so a step put at a wrong offset shows unless it is off
    // by a multiple of 26.
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 26);
    module.script->WriteMemory(data, content.data(), static_cast<std::uint32_t>(content.size()));
    putText(nameA, "big.bin");
    // Opened for both ways, so the same handle can read back what it wrote. The seek to 0 further
    // down is needed because the write leaves the position at the end.
    const std::uint32_t fd = call(0x30004, nameA, 0x302);
    ASSERT_NE(fd, none);
    EXPECT_EQ(call(0x40001, fd, data, 200000), 200000u);
    EXPECT_EQ(fileText("big.bin"), content);
    EXPECT_EQ(call(0x40007, fd, 0, 0), 0u);
    // A count of almost 4 GB reads what the file holds and allocates no more than a step.
    EXPECT_EQ(call(0x40000, fd, 0x100000, 0xFFFFFFF0), 200000u);
    // The read went to 0x100000, well past the end of the source at 0x8000 + 200000, so the bytes
    // compared cannot be left over from it.
    EXPECT_EQ(memory(0x100000 + 199990, 10), content.substr(199990));
    EXPECT_EQ(call(0x20005, fd), 0u);
}

TEST_F(VioGhs, CloseAllCommandEmptiesTheTableThatTermKeeps) {
    putText(nameA, "kept.txt");
    const std::uint32_t fd = call(0x30004, nameA, 0x301);
    ASSERT_NE(fd, none);
    // Term stops the DCC thread but leaves the handles usable; closing them takes the closeall
    // command, or the program's own exit call.
    vio.Term();
    EXPECT_EQ(vio.openFileCount(), 1u) << "the file table survives Term";
    // For an open file the lookup gives the handle's own number, and -1 once it is no longer in
    // the table.
    EXPECT_EQ(vio.lookupFile(static_cast<int>(fd)), static_cast<int>(fd));
    EXPECT_EQ(run("closeall"), nullptr);
    EXPECT_EQ(vio.openFileCount(), 0u);
    EXPECT_EQ(vio.lookupFile(static_cast<int>(fd)), -1);
}

} // namespace
