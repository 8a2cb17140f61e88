#include <gtest/gtest.h>

#include "KivTrace/coverage/OrvCvrgServerCommands.h"

namespace {
// The face the commands and the code window are given answers what the server itself answers.
TEST(OrvCvrgServerCommands, TheFaceReadsRangesHolesChangesAndState) {
    OrvCvrgServer server;
    OrvCvrgServerCommands commands(server);
    IOrvCvrgServer& face = commands;
    face.addRange(0x100, 0x1FF, 0);
    face.addRange(0x300, 0x3FF, 0);
    EXPECT_EQ(face.holeCount(0x100, 0x3FF), 1);
    EXPECT_EQ(face.holeCount(0x200, 0x2FF), -1);
    std::uint32_t start = 0x3FF;
    std::uint32_t end = 0x150;
    EXPECT_EQ(face.findRange(-1, &start, &end), 1);
    EXPECT_EQ(start, 0x300u);
    EXPECT_EQ(face.getState(), 'D');
    server.BumpChangeCount(3);
    EXPECT_EQ(face.getChangeCount(), 3u);
}
} // namespace
