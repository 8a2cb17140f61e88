#include "Filverto/OxfFollower.h"
#include "Filverto/KivDbMk.h"
#include "Filverto/OxfReader.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outcome {
    bool read = false;
    int line = 0;
    std::string message;
    std::string database; // the bytes of the database written from the rows
};

std::string databaseBytes(KivDbMk& database, const std::string& path) {
    database.finish(0);
    if (database.write(path) < 0)
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Outcome readWhole(const std::string& text, const std::string& scratch) {
    KivDbMk database("KivSymBase");
    database.addName("");
    OxfDatabaseSink sink(database);
    OxfParser parser(text.data(), text.size(), &sink);
    const char* message = "";
    while (message && !*message)
        message = parser.parseRecord();
    Outcome outcome;
    outcome.read = message == nullptr;
    if (!outcome.read) {
        outcome.line = parser.currentLine();
        outcome.message = parser.formatMessage(message);
    }
    outcome.database = databaseBytes(database, scratch);
    return outcome;
}

// The text written in chunks of the given size while it is followed a stretch at a time, by the given
// number of threads (0: as many as the process may run on) with the given stretches in flight each.
Outcome readFollowing(const std::string& text, std::size_t chunk, std::size_t stretch,
                      const TempFolder& folder, OxfFollower::Way way, unsigned threads = 0,
                      unsigned stretchesEach = 0) {
    const std::string path = folder.file("followed.oxf");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    KivDbMk database("KivSymBase");
    database.addName("");
    OxfFollower follower(database, stretch, threads, stretchesEach);
    EXPECT_TRUE(out && follower.start(path, way));
    EXPECT_EQ(follower.alongside(), way == OxfFollower::Way::Alongside);
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        std::fwrite(text.data() + at, 1, std::min(chunk, text.size() - at), out);
        std::fflush(out);
        ::usleep(100); // a chance for the reader to see the text so far
    }
    std::fclose(out);
    follower.finish(true);
    Outcome outcome;
    outcome.read = follower.succeeded();
    if (!outcome.read) {
        outcome.line = follower.errorLine();
        outcome.message = follower.message();
    }
    outcome.database = databaseBytes(database, folder.file("followed.kdb"));
    return outcome;
}

std::string recordsText() {
    std::string text = "// written by a test\r\n";
    for (int i = 0; i < 40; ++i) {
        text += "Symbol." + std::to_string(i) + "{\r\nname=\"s" + std::to_string(i) + "\";\r\naddress=0x" +
                std::to_string(100 + i) + ";\r\n}\r\n";
        if (i % 9 == 0) {
            // A record many stretches long.
            text += "Code." + std::to_string(i / 9) + "{\r\nbody=300\r\n";
            for (int line = 0; line < 10; ++line)
                text += "\"" + std::string(60, char('0' + line)) + "\"\r\n";
            text += ";\r\n}\r\n";
        }
    }
    return text;
}

// Records of every table with every shape of value the writers use, and some they do not: comments
// between and inside records, long strings with escapes, references, negative numbers, addresses with
// spaces, segments and banks, rows written twice and rows left out, line ends without a carriage return.
std::string everyKindText(int records) {
    std::string text = "// every kind of record\r\n\r\n";
    for (int i = 0; i < records; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 8) {
        case 0:
            text += "Module." + n + "{\r\nname=\"m" + n + ".c\";\r\nlanguage=c;\r\nsource=@Source." + n +
                    ";\r\nsourceCount=1;\r\n}\r\n";
            text += "Source." + n + "{\r\npath=\"C:\\\\src\\\\m" + n + ".c\";\r\nline=@Line." + n +
                    ";\r\nLineCount=" + n + ";\r\n}\r\n";
            break;
        case 1:
            text += "Symbol." + n + "{\r\naddress=code 0x" + std::to_string(8000 + i) + ";\r\nname=\"f" + n +
                    "\";\r\ntype=@Type." + std::to_string(i / 2) +
                    ";\r\nstorageClass=static;\r\nmodule=" + std::to_string(i / 8) +
                    ";\r\nblock=@Block.1;\r\nlocation=@Range." + n + ";\r\nlocationCount=1;\r\n}\r\n";
            break;
        case 2:
            // A field on two lines and a comment inside the record.
            text += "Symbol." + n + "{ // local\r\naddress=stack -" + n + ";\r\nname=\n\"v\\x01" + n +
                    "\\t\\\"q\\\"\";\r\ntype=ulong;\r\nstorageClass = auto ;\r\nAttributes=-0x10;\r\n}\r\n";
            break;
        case 3:
            text += "Type." + std::to_string(i / 2) + "{\r\nkind=struct;\r\nname=\"" +
                    std::string(300 + i, 'T') + "\";\r\nsize=0x" + std::to_string(i) +
                    ";\r\ntype=7;\r\ninfo=@Member." + n + ";\r\n}\r\nMember." + n +
                    "{\r\nname=\"a\";\r\ntype=@Type.1;\r\nvalue=-" + n + ";\r\nattributes=3;\r\n}\r\n";
            break;
        case 4:
            // A block of code many stretches long, and a row of a table that is later written again.
            text +=
                "Code." + std::to_string(i / 8) +
                "{\r\naddress=code 0x100;\r\nstorageClass=data;\r\nbody=" + std::to_string(40 * (i % 5 + 1)) +
                "\r\n";
            for (int line = 0; line < i % 5 + 1; ++line)
                text += "\"" + std::string(40, char('a' + line)) + "\" \"" + std::string(40, '0') + "\"\r\n";
            text += ";\r\n}\r\nLine." + std::to_string(i / 4) + "{\r\naddress=0x10:0x" + n +
                    ";\r\nnumber=" + n + ";\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n";
            break;
        case 5:
            text += "Block." + n + "{\r\nblkbegin=0x" + n + ";\r\nblkend=0x" + std::to_string(i + 4) +
                    ";\r\nparent=@Block.0;\r\nmodule=1;\r\nsymbol=@Symbol." + n +
                    ";\r\nsymbolCount=2;\r\n}\r\n";
            text +=
                "Range." + n + "{\r\nblkbegin=0x1;\r\nblkend=0x2;\r\nvalue=-4;\r\ninfo=register;\r\n}\r\n";
            break;
        case 6:
            text += "Line." + std::to_string(i / 4) + "{\r\naddress=code bank 2 0x" + n + ";\r\nnumber=" + n +
                    ";\r\n}\r\n// between records\r\n";
            break;
        default:
            // Line ends without a carriage return: no stretch ends in them.
            text += "Attrib." + n + "{\nname=\"CPU\";\nvalue=\"" + std::string(1500, 'x') +
                    "\";\n}\nCodeAttr." + n +
                    "{\r\nmemSpace=1;\r\nminAddr=0x0;\r\nmaxAddr=0xFFFF;\r\nattr=4;\r\n}\r\n";
            break;
        }
    }
    return text + "// the end\r\n";
}

// Read by workers side by side, the text gives the rows, or the message on its line, of the one-thread
// reading: wherever the stretches end, whatever the writer hands over at once, on any number of threads,
// and wherever the text is damaged. A damage that the parser only sees from the sink's answer, or that
// needs the whole text to decide, is among them.
TEST(OxfFollowerTest, SideBySideReadingReadsAsOneThread) {
    TempFolder folder;
    const std::string good = everyKindText(200);
    const std::size_t middle = good.find("Symbol.97{");
    ASSERT_NE(middle, std::string::npos);
    const struct {
        const char* what;
        std::string text;
    } texts[] = {
        {"good", good},
        {"unknown field", good.substr(0, middle) + "Symbol.97{\r\ncolour=1;\r\n}\r\n" + good.substr(middle)},
        {"refused address",
         good.substr(0, middle) + "Symbol.97{\r\naddress=io 0x10:0x20;\r\n}\r\n" + good.substr(middle)},
        {"zero byte", good.substr(0, middle) + "Symbol.97{\r\n" + std::string(1, '\0') + "\r\n}\r\n" +
                          good.substr(middle)},
        {"index too large",
         good.substr(0, middle) + "Line.9999999{\r\nnumber=1;\r\n}\r\n" + good.substr(middle)},
        // A record index that the text so far cannot hold but the whole text can.
        {"index far ahead", "Type.2000{\r\nkind=void;\r\n}\r\n" + good},
        {"cut short", good.substr(0, good.size() - 40)},
    };
    const struct {
        std::size_t chunk;
        std::size_t stretch;
        unsigned threads;
        unsigned stretchesEach;
    } ways[] = {{101, 16, 3, 0},
                {4096, 300, 2, 0},
                {std::string::npos, 1000, 4, 0},
                {777, 64, 4, 2},
                {std::string::npos, 1u << 18, 8, 0}};
    for (const auto& [what, text] : texts) {
        const Outcome whole = readWhole(text, folder.file("whole.kdb"));
        EXPECT_EQ(whole.read, what == std::string("good") || what == std::string("index far ahead")) << what;
        for (const auto& way : ways) {
            const Outcome followed =
                readFollowing(text, std::min(way.chunk, text.size()), way.stretch, folder,
                              OxfFollower::Way::Alongside, way.threads, way.stretchesEach);
            const std::string where =
                std::string(what) + " " + std::to_string(way.stretch) + "/" + std::to_string(way.threads);
            EXPECT_EQ(followed.read, whole.read) << where;
            EXPECT_EQ(followed.line, whole.line) << where;
            EXPECT_EQ(followed.message, whole.message) << where;
            EXPECT_EQ(followed.database, whole.database) << where;
        }
    }
}

// A writer that fails halfway, in the middle of a record, ends the reading however many stretches the
// workers hold, and the reading reports no damage of its own.
TEST(OxfFollowerTest, WriterFailingHalfwayEndsTheSideBySideReading) {
    TempFolder folder;
    const std::string text = everyKindText(400);
    const std::string path = folder.file("half.oxf");
    for (const unsigned threads : {2u, 8u}) {
        std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size() / 2 + 5));
        KivDbMk database("KivSymBase");
        database.addName("");
        OxfFollower follower(database, 64, threads);
        ASSERT_TRUE(follower.start(path, OxfFollower::Way::Alongside));
        ::usleep(20000); // the stretches written so far in the workers' hands
        follower.finish(false);
        EXPECT_TRUE(follower.succeeded()) << threads;
        EXPECT_EQ(follower.message(), "") << threads;
    }
}

// A text that nothing keeps, written into memory of its own, is given back behind the reading as it goes
// (it never lies there whole) and gives the rows of the whole text, read alone or side by side.
TEST(OxfFollowerTest, TextGivenBackBehindTheReadingReadsAsTheWholeText) {
    TempFolder folder;
    // Rows written over and over: the same text again writes them anew.
    std::string text;
    while (text.size() < (std::size_t(3) << 19))
        text += everyKindText(200);
    ASSERT_GT(text.size(), std::size_t(1) << 20);
    const Outcome whole = readWhole(text, folder.file("whole.kdb"));
    ASSERT_TRUE(whole.read) << whole.line << ": " << whole.message;
    for (const unsigned threads : {1u, 4u}) {
        const int memory = ::memfd_create("followed", MFD_CLOEXEC);
        ASSERT_GE(memory, 0);
        const std::string path = "/proc/self/fd/" + std::to_string(memory);
        KivDbMk database("KivSymBase");
        database.addName("");
        constexpr std::size_t stretch = 4096, step = 64 << 10;
        OxfFollower follower(database, stretch, threads);
        follower.giveBackBehind(step);
        ASSERT_TRUE(follower.start(path, OxfFollower::Way::Alongside));
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        struct stat info {};
        std::size_t mostHeld = 0;
        for (std::size_t at = 0; at < text.size(); at += 8192) {
            std::fwrite(text.data() + at, 1, std::min<std::size_t>(8192, text.size() - at), out);
            std::fflush(out);
            ::usleep(200);
            if (::fstat(memory, &info) == 0)
                mostHeld = std::max(mostHeld, std::size_t(info.st_blocks) * 512);
        }
        std::fclose(out);
        follower.finish(true);
        ASSERT_TRUE(follower.succeeded()) << follower.message();
        ASSERT_EQ(::fstat(memory, &info), 0);
        EXPECT_EQ(std::size_t(info.st_size), text.size()) << threads;
        // What the writer runs ahead and a step: never the whole text.
        EXPECT_LT(std::size_t(info.st_blocks) * 512, text.size() / 2) << threads;
        EXPECT_LT(mostHeld, text.size()) << threads;
        EXPECT_EQ(databaseBytes(database, folder.file("given.kdb")), whole.database) << threads;
        ::close(memory);
    }
}

class OxfFollowerWays : public testing::TestWithParam<OxfFollower::Way> {};

// Whatever the size of the chunks the writer hands over and of the stretches the reader takes, the
// followed text gives the rows of the whole text, or its message on its line, read alongside the
// writer or after it.
TEST_P(OxfFollowerWays, FollowedTextReadsAsTheWholeText) {
    TempFolder folder;
    const std::string good = recordsText();
    const std::string damaged = good.substr(0, good.size() - 200) + "Symbol.7{\r\ncolour=1;\r\n}\r\n";
    const std::string cut = good.substr(0, good.size() - 3); // ends inside the last record
    for (const std::string& text : {good, damaged, cut}) {
        const Outcome whole = readWhole(text, folder.file("whole.kdb"));
        for (const auto& [chunk, stretch] : {std::pair{std::size_t(7), std::size_t(16)},
                                             {std::size_t(100), std::size_t(64)},
                                             {std::size_t(4096), std::size_t(1000)},
                                             {text.size(), OxfFollower::DefaultStretch}}) {
            const Outcome followed = readFollowing(text, chunk, stretch, folder, GetParam());
            EXPECT_EQ(followed.read, whole.read) << chunk << "/" << stretch;
            EXPECT_EQ(followed.line, whole.line) << chunk << "/" << stretch;
            EXPECT_EQ(followed.message, whole.message) << chunk << "/" << stretch;
            EXPECT_EQ(followed.database, whole.database) << chunk << "/" << stretch;
        }
    }
    EXPECT_TRUE(readWhole(good, folder.file("good.kdb")).read);
    EXPECT_FALSE(readWhole(damaged, folder.file("damaged.kdb")).read);
}

// A writer that fails leaves nothing read either way, and the reading reports no damage.
TEST_P(OxfFollowerWays, FailedWriterStopsTheReading) {
    TempFolder folder;
    const std::string path = folder.file("failed.oxf");
    {
        std::ofstream out(path, std::ios::binary);
        out << "Symbol.0{\r\nname=\"s\";\r\naddress=0x10;\r\n}\r\nSymbol.1{\r\ncolour=1;\r\n}\r\n";
    }
    KivDbMk database("KivSymBase");
    database.addName("");
    OxfFollower follower(database);
    ASSERT_TRUE(follower.start(path, GetParam()));
    follower.finish(false);
    EXPECT_TRUE(follower.succeeded());
    EXPECT_EQ(follower.message(), "");
    // Alongside, the thread may have read the first record before the writer failed.
    if (GetParam() == OxfFollower::Way::After) {
        ASSERT_NE(database.table(MkSymbol), nullptr);
        EXPECT_EQ(database.table(MkSymbol)->header.nofRecords, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, OxfFollowerWays,
                         testing::Values(OxfFollower::Way::Alongside, OxfFollower::Way::After),
                         [](const testing::TestParamInfo<OxfFollower::Way>& way) {
                             return way.param == OxfFollower::Way::Alongside ? "Alongside" : "After";
                         });

// Small inputs are read after their conversion, larger ones alongside it.
TEST(OxfFollowerTest, WayByInputSize) {
    using Way = OxfFollower::Way;
    const struct {
        std::uint64_t bytes;
        Way way;
    } cases[] = {{0, Way::After},
                 {1, Way::After},
                 {OxfFollower::AlongsideFrom - 1, Way::After},
                 {OxfFollower::AlongsideFrom, Way::Alongside},
                 {std::uint64_t(1) << 40, Way::Alongside}};
    for (const auto& c : cases)
        EXPECT_EQ(OxfFollower::wayFor(c.bytes), c.way) << c.bytes;
}

} // namespace
