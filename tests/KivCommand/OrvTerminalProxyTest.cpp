// The terminal proxy hands a module's terminal the text of an output stream a line, or 300 characters,
// at a time.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KivCommand/OrvTerminalProxy.h"
#include "core/OrvTerminalBuf.h"

namespace {

// Keeps the text of each Write call as a string of its own, so a test can see where the proxy cut
// the stream.
class PieceTerminal : public OrvTerminalBuf<1> {
public:
    int Write(const char* buffer, int length) override {
        pieces.emplace_back(buffer, static_cast<std::size_t>(length));
        return length;
    }
    IOrvInterface* AcquireInterface(const char* name) override {
        // The stream travels as an interface pointer without being such an object, so it may only
        // be cast back to std::ostream. Without direct, or for another name, the answer is null
        // and the proxy goes through Write.
        return direct != nullptr && std::string(name) == "ostream" ? reinterpret_cast<IOrvInterface*>(direct)
                                                                   : nullptr;
    }
    std::vector<std::string> pieces;
    std::ostream* direct = nullptr;
};

TEST(OrvTerminalProxy, LongLinesGoInPiecesOf300AndTheRestOnLineFeedOrFlush) {
    PieceTerminal terminal;
    OrvTerminalProxy proxy;
    proxy.attach(&terminal);
    ASSERT_NE(proxy.stream(), nullptr);
    *proxy.stream() << std::string(700, 'x');
    // No line feed has come yet, so 700 characters give two full pieces and the last 100 wait in
    // the proxy.
    ASSERT_EQ(terminal.pieces.size(), 2u);
    EXPECT_EQ(terminal.pieces[0], std::string(300, 'x'));
    EXPECT_EQ(terminal.pieces[1], std::string(300, 'x'));
    *proxy.stream() << "\n";
    ASSERT_EQ(terminal.pieces.size(), 3u);
    EXPECT_EQ(terminal.pieces[2], std::string(100, 'x') + "\n");

    *proxy.stream() << "a\rb" << std::flush;
    EXPECT_EQ(terminal.pieces.back(), "b");
    // A carriage return ends a piece just as a line feed does, while the b after it needs the
    // flush.
    EXPECT_EQ(terminal.pieces[3], "a\r");
}

TEST(OrvTerminalProxy, ReattachingKeepsTheOwnedStreamAndPassesPendingTextToTheOldTerminal) {
    PieceTerminal first, second;
    OrvTerminalProxy proxy;
    proxy.attach(&first);
    std::ostream* owned = proxy.stream();
    *owned << "pending";
    // The unfinished line goes to the first terminal as it is let go; it must not turn up in the
    // second.
    proxy.attach(nullptr);
    EXPECT_EQ(proxy.stream(), nullptr);
    EXPECT_EQ(first.pieces, std::vector<std::string>{"pending"});
    proxy.attach(&second);
    EXPECT_EQ(proxy.stream(), owned);
    *proxy.stream() << "next\n";
    EXPECT_EQ(second.pieces, std::vector<std::string>{"next\n"});
    *proxy.stream() << "left";
    proxy.detach();
    EXPECT_EQ(proxy.stream(), nullptr);
    EXPECT_EQ(second.pieces.back(), "left");
}

TEST(OrvTerminalProxy, ATerminalThatIsAStreamIsWrittenDirectly) {
    std::ostringstream text;
    PieceTerminal terminal;
    terminal.direct = &text;
    OrvTerminalProxy proxy;
    proxy.attach(&terminal);
    EXPECT_EQ(proxy.stream(), &text);
    *proxy.stream() << "straight";
    EXPECT_EQ(text.str(), "straight");
    EXPECT_TRUE(terminal.pieces.empty());
}

} // namespace
