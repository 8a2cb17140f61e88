// The VC33 Strovik driver as the C3x link module meets it: a library in the C3x folder, bound by
// export name.

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Init is not called anywhere here, so the settings, the empty error queue and the length check
// must all work without a started target.
TEST(UrdoVC33StrovikLibrary, ExportsItsColumnOfTheFunctionInterface) {
    platform::Library library;
    ASSERT_TRUE(library.open(std::string(KIV_BIN_DIR) + "/C3x/UrdoVC33Strovik.so")) << library.error();
    for (const char* name : {"Init",     "GetDevice",     "SetDevice",      "Quit",       "Error",
                             "ClrError", "CmdMBlockRead", "CmdMBlockWrite", "CmdRegRead", "CmdRegWrite",
                             "CmdBpSet", "CmdBpReset",    "CmdRun",         "CmdHalt",    "CmdReset",
                             "CmdStat",  "ParamSet",      "ParamGet",       "LogText",    "TRG_init",
                             "TRG_quit", "TRG_call",      "TRG_mode",       "TRG_check",  "TRG_dequeue"})
        EXPECT_NE(library.symbol(name), nullptr) << name;
    // These two belong to other drivers' columns, and finding either here would mean the wrong
    // entries were linked in.
    for (const char* name : {"InitCom", "QueryWaitOutput"})
        EXPECT_EQ(library.symbol(name), nullptr) << name;

    using ParamSetFun = int (*)(const char*, const char*);
    using ParamGetFun = const char* (*)(const char*);
    using ErrorFun = int (*)(char*);
    using ReadFun = int (*)(std::uint8_t, std::uint32_t, std::uint32_t, void*);
    auto paramSet = reinterpret_cast<ParamSetFun>(library.symbol("ParamSet"));
    auto paramGet = reinterpret_cast<ParamGetFun>(library.symbol("ParamGet"));
    // Set and read back under different capitals, so the pair must share its storage and ignore
    // case in the name.
    ASSERT_EQ(paramSet("MemFast", "rw4"), 1);
    EXPECT_STREQ(paramGet("memfast"), "rw4");
    // With nothing queued, Error returns 0 and must leave the caller's buffer alone.
    char text[512] = "untouched";
    EXPECT_EQ(reinterpret_cast<ErrorFun>(library.symbol("Error"))(text), 0);
    EXPECT_STREQ(text, "untouched");
    std::uint32_t words[2];
    // Six bytes are not whole words, so the read is refused on its length although the buffer
    // could hold them.
    EXPECT_EQ(reinterpret_cast<ReadFun>(library.symbol("CmdMBlockRead"))(0, 0, 6, words), 0);
}

} // namespace
