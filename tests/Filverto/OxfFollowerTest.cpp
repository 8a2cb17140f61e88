#include "Filverto/OxfFollower.h"
#include "Filverto/KivDbMk.h"
#include "Filverto/OxfReader.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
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

// The text written in chunks of the given size while it is followed a stretch at a time.
Outcome readFollowing(const std::string& text, std::size_t chunk, std::size_t stretch,
                      const TempFolder& folder, OxfFollower::Way way) {
    const std::string path = folder.file("followed.oxf");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    KivDbMk database("KivSymBase");
    database.addName("");
    OxfFollower follower(database, stretch);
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
