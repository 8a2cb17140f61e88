/*
 * Drives OrvComDLL, the client for a link kept in a library, against a test library that gives
 * back the bytes sent to it. Tests get their client from loadLink and use it directly or through
 * its IOrvCom interface. They follow calls into the library, and then look at what is left when an
 * export is absent, the error text is too long, or the library was not loaded or has been
 * unloaded.
 */
#include "core/OrvComDLL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string comTestlib = KIV_TESTLIB_DIR;

std::unique_ptr<OrvComDLL> loadLink() {
    auto link = std::make_unique<OrvComDLL>("testmod_comdll.dll", comTestlib.c_str());
    // Returns null when the library did not load. The move is needed because the conditional
    // expression would otherwise copy the unique_ptr, which cannot be copied.
    return link->IsLoaded() ? std::move(link) : nullptr;
}

} // namespace

TEST(OrvComDLLTest, MethodsReachTheLibrarysInstance) {
    auto link = loadLink();
    ASSERT_TRUE(link);
    IOrvCom* com = link->asInterface();
    EXPECT_STREQ(com->InterfaceName(), "IOrvCom");
    EXPECT_EQ(com->InterfaceVersion(), 100);
    EXPECT_STREQ(com->Name(), "TestCom");

    EXPECT_EQ(com->ParamSet("Speed", "57600"), 1);
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(com->ParamGetValue("Speed", value), 1);
    EXPECT_STREQ(value, "57600");

    std::vector<std::string> lines;
    // A lambda without captures converts to a plain function pointer, so the list travels as the
    // context pointer. Kind and text are stored together: kind 3 with "opened" gives "3opened".
    com->SetLogFun(
        [](void* context, int kind, const char* text) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(kind) + text);
        },
        &lines);
    EXPECT_EQ(com->IsOpened(), 0);
    EXPECT_EQ(com->Open(), 1);
    EXPECT_EQ(lines, std::vector<std::string>{"3opened"});
    EXPECT_EQ(com->IsOpened(), 1);

    const unsigned char out[3] = {1, 2, 3};
    unsigned char in[8] = {};
    // Room for eight bytes is offered and three come back; the answer is the number received.
    EXPECT_EQ(com->txrx(3, out, sizeof in, in), 3);
    EXPECT_EQ(std::memcmp(in, out, 3), 0);
    EXPECT_EQ(com->tx(2, out), 2);
    EXPECT_EQ(com->rx(sizeof in, in), 2);
    EXPECT_EQ(com->Close(), 1);
}

TEST(OrvComDLLTest, MissingExportsAnswerZeroAndTheRestStillWorks) {
    auto link = loadLink();
    ASSERT_TRUE(link);
    IOrvCom* com = link->asInterface();
    unsigned char buffer[4] = {};
    ASSERT_EQ(com->Open(), 1);
    EXPECT_EQ(com->rxNoWait(sizeof buffer, buffer), 0);
    EXPECT_EQ(com->Reset(), 0);
    EXPECT_EQ(com->ComEscape(1, nullptr), 0);
    EXPECT_EQ(com->Version(), 0);
    EXPECT_EQ(com->ParamCount(), 0);
    EXPECT_EQ(com->AcquireInterface("IOrvCom"), nullptr);
    EXPECT_EQ(com->LinkAttach("ComLow", nullptr), 0);
    EXPECT_EQ(com->LinkGetName(0), nullptr);
    char name[ORV_TEXT_BUFFER_SIZE] = "kept";
    EXPECT_EQ(com->ParamGetName(0, name), 0);
    EXPECT_STREQ(name, "kept");
    // This method returns nothing to check, so the transfer after it shows that the link still
    // works.
    com->SetDataReadyCallback(nullptr, nullptr);
    EXPECT_EQ(com->tx(1, buffer), 1);
    EXPECT_EQ(com->rx(sizeof buffer, buffer), 1);
}

TEST(OrvComDLLTest, LastErrorOfTheLibraryIsCutToTheCallersBuffer) {
    auto link = loadLink();
    ASSERT_TRUE(link);
    // The 16 bytes past the promised size are guards: the text may fill ORV_TEXT_BUFFER_SIZE - 1
    // characters and its terminator, and nothing beyond.
    std::vector<char> buffer(ORV_TEXT_BUFFER_SIZE + 16, 'G');
    link->LastError(buffer.data());
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<std::size_t>(ORV_TEXT_BUFFER_SIZE - 1));
    for (std::size_t i = ORV_TEXT_BUFFER_SIZE; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 'G') << i;
    link->LastError(nullptr);
}

TEST(OrvComDLLTest, FailedLoadIsPrintedAndEveryMethodAnswersZero) {
    // Capturing has to start before the object exists, since the constructor loads the library and
    // prints the failure.
    testing::internal::CaptureStdout();
    OrvComDLL link("testmod_nosuch", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: OrvDLL::LoadDLL(testmod_nosuch, (null)) - FAILED\n");
    EXPECT_FALSE(link.IsLoaded());
    EXPECT_EQ(link.Open(), 0);
    EXPECT_EQ(link.InterfaceName(), nullptr);

    auto loaded = loadLink();
    ASSERT_TRUE(loaded);
    // The answer is 0 even though a library was loaded, so IsLoaded is what tells the outcome.
    EXPECT_EQ(loaded->UnloadDLL(), 0);
    EXPECT_FALSE(loaded->IsLoaded());
    EXPECT_EQ(loaded->Open(), 0);
    EXPECT_EQ(loaded->Name(), nullptr);
}
