/*
 * Checks the error text object. Text arrives through setText, format or the stream and is read
 * with getText; an object built over a source gives the text of that source instead. A delegate
 * takes over both the interface and the text until it is removed.
 */
#include <gtest/gtest.h>

#include <string>

#include "KivLo/OrvErrMsg.h"

namespace {

TEST(OrvErrMsgTest, IdentityAndInterface) {
    OrvErrMsg error;
    OrvErrMsg next;
    EXPECT_STREQ(error.InterfaceName(), "IOrvError");
    EXPECT_EQ(error.InterfaceVersion(), 100);
    EXPECT_STREQ(error.Name(), "OrvErrMsg");
    EXPECT_EQ(error.Version(), 100);
    // The interface name is matched without regard to case; an unknown name or null gives null.
    EXPECT_EQ(error.AcquireInterface("iorverror"), &error);
    EXPECT_EQ(error.AcquireInterface("IOrvEmu"), nullptr);
    EXPECT_EQ(error.AcquireInterface(nullptr), nullptr);
    EXPECT_EQ(next.serial(), error.serial() + 1);
}

TEST(OrvErrMsgTest, EmptyTextsLeaveTheObjectEmpty) {
    OrvErrMsg error;
    EXPECT_STREQ(error.getText(), "");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_STREQ(error.setText("link lost"), "link lost");
    EXPECT_FALSE(error.isEmpty());
    EXPECT_STREQ(error.setText(""), "");
    EXPECT_TRUE(error.isEmpty());
    EXPECT_STREQ(error.getText(), "");
    error.setText("x");
    error.setText(nullptr);
    EXPECT_STREQ(error.getText(), "");
}

TEST(OrvErrMsgTest, FormatUsesTheLargeBufferAndCutsAt4095) {
    OrvErrMsg error;
    EXPECT_STREQ(error.format("code %d at %s", 7, "0x10"), "code 7 at 0x10");
    const std::string medium(600, 'm');
    EXPECT_EQ(std::string(error.format("%s", medium.c_str())), medium);
    const std::string longText(5000, 'l');
    // The limit counts the whole result: '<' and 4094 letters fill the 4095 characters, and the
    // closing '>' is lost.
    EXPECT_EQ(std::string(error.format("<%s>", longText.c_str())), "<" + longText.substr(0, 4094));
    EXPECT_EQ(std::string(error.getText()).size(), 4095u);
}

TEST(OrvErrMsgTest, StreamOutputBecomesTheText) {
    OrvErrMsg error;
    *error.getStream() << "no answer " << 3;
    // Reading the text does not end the stream: later output is appended until clear() starts
    // afresh.
    EXPECT_STREQ(error.getText(), "no answer 3");
    *error.getStream() << ", retried";
    EXPECT_STREQ(error.getText(), "no answer 3, retried");
    error.clear();
    *error.getStream() << "new";
    EXPECT_STREQ(error.getText(), "new");
}

TEST(OrvErrMsgTest, DelegateKeepsTheTextAndHandsItBack) {
    OrvErrMsg owner;
    OrvErrMsg delegate;
    owner.setDelegate(&delegate);
    EXPECT_EQ(owner.AcquireInterface("IOrvError"), &delegate);
    owner.setText("from owner");
    EXPECT_STREQ(delegate.getText(), "from owner");
    EXPECT_STREQ(owner.getText(), "from owner");
    *owner.getStream() << "!";
    EXPECT_STREQ(delegate.getText(), "from owner!");
    // Removing the delegate brings its text back to the owner, including what was streamed
    // meanwhile. This happens while delegate, which is destroyed before owner, still exists.
    owner.setDelegate(nullptr);
    EXPECT_STREQ(owner.getText(), "from owner!");
}

TEST(OrvErrMsgTest, SourceObjectGivesItsText) {
    OrvErrMsg source;
    OrvErrMsg reader(&source);
    EXPECT_STREQ(reader.getText(), "");
    source.setText("emulator busy");
    // The source is asked at the time of the call, not at construction, so a text set later shows
    // up.
    EXPECT_STREQ(reader.getText(), "emulator busy");
    EXPECT_STREQ(reader.getErrorOf(nullptr), "emulator busy");
    OrvErrMsg other;
    other.setText("other");
    EXPECT_STREQ(reader.getErrorOf(&other), "other");
    // Asked about itself, the reader gives an empty text and does not go on to its source.
    EXPECT_STREQ(reader.getErrorOf(&reader), "");
}

} // namespace
