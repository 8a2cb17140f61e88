#include "KivFiles/ReplacingFile.h"

#include "FileRightsHonoured.h"
#include "FilvertoTestSupport.h"
#include "platform/Paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The number of a process that has ended.
pid_t endedProcess() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// What a killed run left beside the final name is cleared by the next run that writes that name: its
// temporary file goes, and the file it had set aside comes back while nothing holds the name. A run
// that still lives keeps its files.
TEST(ReplacingFileTest, NextRunClearsWhatKilledRunsLeft) {
    WorkFolder dir;
    const std::string text = dir.file("prog.oxf");
    const std::string dead = std::to_string(endedProcess());
    const std::string alive = std::to_string(getppid());
    writeText(text + ".old" + dead, "good text");
    writeText(text + ".tmp" + dead, "cut");
    writeText(text + ".tmp" + dead + "-1", "cut");
    writeText(text + ".tmp" + alive, "being written");
    writeText(text + ".tmpx" + dead, "not a run's");
    {
        ReplacingFile next(text);
        ASSERT_TRUE(next.create());
        EXPECT_EQ(readText(text), "good text");
        EXPECT_FALSE(fileExists(text + ".old" + dead));
        EXPECT_FALSE(fileExists(text + ".tmp" + dead));
        EXPECT_FALSE(fileExists(text + ".tmp" + dead + "-1"));
        EXPECT_TRUE(fileExists(text + ".tmp" + alive));
        EXPECT_TRUE(fileExists(text + ".tmpx" + dead));
    }
    // With the name held, what a dead run set aside has nothing left to stand for.
    writeText(text + ".old" + dead, "older text");
    ReplacingFile again(text);
    ASSERT_TRUE(again.create());
    EXPECT_EQ(readText(text), "good text");
    EXPECT_FALSE(fileExists(text + ".old" + dead));
}

// A file of the longest name a file system takes is written through a temporary that fits beside it, and
// what a killed run left beside it goes as for any name. A name that differs in case from a file there
// is a file of its own.
TEST(ReplacingFileTest, LongNamesAndNamesOfAnotherCaseAreFilesOfTheirOwn) {
    WorkFolder dir;
    for (std::size_t length : {std::size_t(230), std::size_t(252), std::size_t(255)}) {
        SCOPED_TRACE(length);
        const std::string name = dir.file(std::string(length - 4, 'p') + ".kdb");
        const std::string dead = std::to_string(endedProcess());
        const std::string left = platform::sidePath(name, ".tmp" + dead);
        writeText(left, "cut");
        ReplacingFile file(name);
        ASSERT_TRUE(file.create()) << file.error();
        EXPECT_FALSE(fileExists(left));
        writeText(file.temporaryName(), "whole");
        ASSERT_TRUE(file.commit()) << file.error();
        EXPECT_EQ(readText(name), "whole");
    }
    writeText(dir.file("a.kdb"), "the other program's");
    ReplacingFile upper(dir.file("A.kdb"));
    ASSERT_TRUE(upper.create());
    writeText(upper.temporaryName(), "this program's");
    ASSERT_TRUE(upper.commit());
    EXPECT_EQ(readText(dir.file("a.kdb")), "the other program's");
    EXPECT_EQ(readText(dir.file("A.kdb")), "this program's");
}

// A folder that takes no new file for the user (mode 0555): a writer whose readers must never meet half a
// file refuses with words that name the folder; one that saves the user's own file writes a file the user
// may write where it stands, and its commit leaves nothing beside it.
TEST(ReplacingFileTest, AFolderThatTakesNoNewFileIsNamedOrItsFileWrittenInPlace) {
    WorkFolder dir;
    const std::string saved = dir.file("image.bin");
    writeText(saved, "an older and longer image");
    ::chmod(dir.path.c_str(), 0555);
    bool refused = true, created = false, committed = false, missing = true;
    std::string why, temporary, missingWhy;
    {
        FileRightsHonoured asAUser;
        ReplacingFile strict(saved);
        refused = !strict.create();
        why = strict.error();
        ReplacingFile user(saved, ReplacingFile::WhereNoRename::writeInPlace);
        created = user.create();
        temporary = user.temporaryName();
        std::ofstream(temporary, std::ios::binary | std::ios::trunc) << "new image";
        committed = user.commit();
        ReplacingFile absent(dir.file("new.bin"), ReplacingFile::WhereNoRename::writeInPlace);
        missing = !absent.create();
        missingWhy = absent.error();
    }
    ::chmod(dir.path.c_str(), 0700);
    const std::string refusal = "the folder " + dir.path + " takes no new file (Permission denied)";
    EXPECT_TRUE(refused);
    EXPECT_EQ(why, refusal);
    EXPECT_TRUE(created);
    EXPECT_EQ(temporary, saved);
    EXPECT_TRUE(committed);
    EXPECT_EQ(readText(saved), "new image");
    EXPECT_TRUE(missing);
    EXPECT_EQ(missingWhy, refusal);
    EXPECT_FALSE(fileExists(dir.file("new.bin")));
}

} // namespace
