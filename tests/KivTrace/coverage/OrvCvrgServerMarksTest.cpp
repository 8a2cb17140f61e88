/*
 * Adds ranges to a server directly and checks that searches, hole counts, state and change count
 * read through the interface of its marks wrapper agree with them.
 */
#include <gtest/gtest.h>

#include "KivCode/IOrvCvrgServer.h"
#include "KivTrace/coverage/OrvCvrgServerMarks.h"

namespace {
// The code window's face of the server answers what the server itself answers.
TEST(OrvCvrgServerMarks, TheCodeWindowReadsRangesHolesChangesAndState) {
    OrvCvrgServer server;
    OrvCvrgServerMarks<IOrvCvrgServer> marks(server);
    IOrvCvrgServer& face = marks;
    server.AddRange(0x100, 0x1FF, 0);
    server.AddRange(0x300, 0x3FF, 0);
    EXPECT_EQ(face.holeCount(0x100, 0x3FF), 1);
    EXPECT_EQ(face.holeCount(0x200, 0x2FF), -1);
    // A start above the end searches downwards, so the upper range, index 1, is found first.
    std::uint32_t start = 0x3FF;
    std::uint32_t end = 0x150;
    EXPECT_EQ(face.findRange(start, end), 1);
    EXPECT_EQ(start, 0x300u);
    EXPECT_EQ(face.getState(), 'D');
    server.BumpChangeCount(3);
    EXPECT_EQ(face.getChangeCount(), 3u);
}
} // namespace
