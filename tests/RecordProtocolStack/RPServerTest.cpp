/*
 * Checks what a stack layer inherits from its base: how an error text is composed, handed down a
 * chain of layers and read back, what forwarded calls answer with and without a lower layer, and
 * what a reset does to flag and text. PlainLayer gives fixed answers and usually stands at the
 * bottom; ResetLayer sits above it and leaves forwarding to RSPServer. Layers are joined by raw
 * pointer through setLowerLayer, so the lower one is declared first and outlives the upper.
 * CapturedLog collects the log lines for comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "RecordProtocolStack/RSPServer.h"
#include "RecordProtocolStack/RSPServer186.h"

namespace {

// A layer of the stack that only the base serves, with a reset result the test chooses.
class PlainLayer : public RPServer {
public:
    explicit PlainLayer(std::string_view name) : RPServer(name) {}
    // Called in this destructor because virtual calls still reach the overrides of this class
    // here; once the base destructor runs they no longer do.
    ~PlainLayer() { shutdown(); }
    int request(const std::uint8_t*, int, int) override { return -1; }
    int receive(std::uint8_t*, int, int) override { return -1; }
    int write(const std::uint8_t*, int) override { return -1; }
    // A negative resetResult runs the base reset; 0 or more is returned as it stands and the base
    // reset is skipped.
    int reset() override { return resetResult < 0 ? RPServer::reset() : resetResult; }
    int setPort(const char*, const char*) override { return 7; }
    std::string getPort() override { return "COM9"; }
    int lowerQuery() override { return 5; }
    int resetResult = -1;
};

class ResetLayer : public RSPServer {
public:
    explicit ResetLayer(std::string_view name) : RSPServer(name) {}
    ~ResetLayer() { shutdown(); }
};

struct CapturedLog {
    std::stringbuf buffer;
    // Must stay below buffer: members are destroyed in reverse order, so the stream goes before
    // the buffer it points to.
    KivOStream stream{&buffer, "RPServerTestLog"};
    std::string text() const { return buffer.str(); }
};

// The buffer is filled with 'Z' first so that a missing terminator shows up as extra letters in
// the result. size must not exceed the 128 bytes of the local buffer.
std::string errorTextOf(RPServer& layer, int depth, std::size_t size = 128) {
    char buffer[128];
    std::memset(buffer, 'Z', sizeof buffer);
    layer.getErrorText(buffer, size, depth);
    return std::string(buffer, strnlen(buffer, size));
}

TEST(RPServerTest, ErrorTextNamesTheSourceByItsBaseName) {
    // The name runs from the last separator, slash or backslash, to the extension. A leading dot
    // starts no extension, so .profile stays whole, and a separator at position 0 is kept, as in
    // \start. Without a file the number is given as an error code.
    struct Case {
        const char* file;
        int line;
        const char* expected;
    } cases[] = {
        {"d:\\x\\rsp.h", 57, "Bad reply (rsp#57)"},
        {nullptr, 3, "Bad reply (errcode=3)"},
        {"main.c", 9, "Bad reply (main#9)"},
        {".profile", 1, "Bad reply (.profile#1)"},
        {"/src/kiv/LoCpu.cpp", 120, "Bad reply (LoCpu#120)"},
        {"\\start", 4, "Bad reply (\\start#4)"},
    };
    for (const Case& c : cases) {
        PlainLayer layer("RpTest");
        layer.error("Bad reply", c.file, c.line);
        EXPECT_EQ(errorTextOf(layer, 0), c.expected) << (c.file ? c.file : "(none)");
    }
}

TEST(RPServerTest, ErrorTextsTravelThroughTheChain) {
    PlainLayer bottom("RpBottom");
    PlainLayer top("RpTop");
    top.setLowerLayer(&bottom);

    // The text is stored at the bottom of the chain and not in the layer that raised it, so depth
    // 0 at the top is still empty.
    top.error("Bad reply", "d:\\x\\rsp.h", 57);
    EXPECT_EQ(errorTextOf(bottom, 0), "Bad reply (rsp#57)") << "-1 reaches the bottom";
    EXPECT_EQ(errorTextOf(top, 0), "");
    EXPECT_EQ(errorTextOf(top, -1), "Bad reply (rsp#57)") << "the top is empty, so the bottom answers";
    EXPECT_EQ(errorTextOf(top, 1), "Bad reply (rsp#57)");
    EXPECT_EQ(errorTextOf(top, 5), "Bad reply (rsp#57)") << "a depth past the bottom stops there";

    top.setErrorText("top text", 0);
    EXPECT_EQ(errorTextOf(top, -1), "top text") << "-1 takes the first layer that has a text";
    EXPECT_EQ(errorTextOf(top, -2), "Bad reply (rsp#57)") << "other negatives ask the layer below";
    // Depth 1 from the top is the bottom layer, so this replaces the text that error left there.
    top.setErrorText("second", 1);
    EXPECT_EQ(errorTextOf(bottom, 0), "second");

    std::string longText(200, 'a');
    bottom.setErrorText(longText.c_str(), 0);
    EXPECT_EQ(errorTextOf(bottom, 0), std::string(127, 'a'));

    PlainLayer alone("RpAlone");
    EXPECT_EQ(errorTextOf(alone, -1), "");
}

TEST(RPServerTest, ErrorTextIsTerminatedWithinTheCallersBuffer) {
    PlainLayer layer("RpShort");
    layer.setErrorText("Timeout (LoCpu#120)", 0);
    char buffer[8];
    std::memset(buffer, 'Z', sizeof buffer);
    // With size 7 the text keeps six characters plus the terminator in buffer[6]; buffer[7] serves
    // as a guard byte.
    layer.getErrorText(buffer, 7, 0);
    EXPECT_STREQ(buffer, "Timeou");
    EXPECT_EQ(buffer[7], 'Z') << "nothing past the given size";
}

TEST(RPServerTest, ForwardedOperationsAnswerDefaultsWithoutALowerLayer) {
    PlainLayer lower("RpLower");
    // A ResetLayer is tested here because PlainLayer answers setPort, getPort and lowerQuery
    // itself and would hide the forwarding.
    ResetLayer layer("RpForward");
    EXPECT_EQ(layer.setPort("1", "9600"), -1);
    EXPECT_EQ(layer.getPort(), "");
    EXPECT_EQ(layer.getBaudOrAddress(), "");
    EXPECT_EQ(layer.lowerQuery(), 0);
    EXPECT_EQ(layer.lowerSetFirst(1), -1);
    EXPECT_EQ(layer.lowerSetSecond(1), -1);
    EXPECT_EQ(layer.transact(nullptr, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(layer.write(nullptr, 0), -1);

    layer.setLowerLayer(&lower);
    EXPECT_EQ(layer.setPort("1", "9600"), 7);
    EXPECT_EQ(layer.getPort(), "COM9");
    EXPECT_EQ(layer.lowerQuery(), 5);
}

TEST(RPServerTest, ResetClearsTheFlagUnlessTheLowerLayerFails) {
    CapturedLog log;
    PlainLayer lower("RpResetLower");
    ResetLayer layer("RpReset");
    // Connected before setLowerLayer so that the joining line is part of the expected log.
    layer.logGate().connect(&log.stream);
    layer.setLowerLayer(&lower);
    layer.setErrorFlag();
    layer.error("Timeout", nullptr, 1);

    lower.resetResult = 0;
    EXPECT_EQ(layer.reset(), 0);
    EXPECT_TRUE(layer.failed());
    EXPECT_EQ(errorTextOf(lower, 0), "Timeout (errcode=1)");

    // Now the base reset runs in the lower layer too; the call returns 1, the flag falls and the
    // text is gone.
    lower.resetResult = -1;
    EXPECT_EQ(layer.reset(), 1);
    EXPECT_FALSE(layer.failed());
    EXPECT_EQ(errorTextOf(lower, 0), "");
    EXPECT_EQ(log.text(), "RpReset: setLowerLayer(RpResetLower)\nRpReset: reset()\nRpReset: reset()\n");
    layer.logGate().disconnect();
}

TEST(RPServerTest, StatisticsAndTheDestructionLine) {
    CapturedLog log;
    std::ostringstream stats;
    {
        PlainLayer plain("RpStats");
        plain.printStats(stats);
        RSPServer186 server("RpStats186");
        server.printStats(stats);
        // Connected after printStats and shortly before the block ends, so the captured text is
        // the line written on destruction.
        server.logGate().connect(&log.stream);
    }
    EXPECT_EQ(stats.str(), "RpStats: stats not available (base class function called)\n");
    EXPECT_EQ(log.text(), "RpStats186: shutdown - destroyed\n");
}

} // namespace
