// The run a trace is made of, read from a listing as `objdump -d -l` writes it: the stop may be a source
// line, and a loop's conditional branch is taken when it goes where the run stops.

#include <gtest/gtest.h>

#include <sstream>

#include "KivTrace/ListingRun.h"

namespace {

// A loop inside a function called from the entry: line 5 is the loop's body, line 4 its condition, which
// also has a branch that leaves the loop.
const char* const listingText = R"(
demo.elf:     file format elf32-littlearm


Disassembly of section .text:

00000010 <work>:
work():
/src/demo.c:3
  10:	2303      	movs	r3, #3
  12:	e002      	b.n	1a <work+0xa>
/src/demo.c:5 (discriminator 2)
  14:	3b01      	subs	r3, #1
/src/demo.c:4
  16:	2b00      	cmp	r3, #0
  18:	d000      	beq.n	1c <work+0xc>
  1a:	dcfb      	bgt.n	14 <work+0x4>
/src/demo.c:6
  1c:	4770      	bx	lr

0000001e <_start>:
_start():
/src/demo.c:9
  1e:	f7ff fff7 	bl	10 <work>
/src/demo.c:5
  22:	e7fe      	b.n	22 <_start+0x4>
)";

std::vector<std::uint32_t> fetches(const ListingRun& run) {
    std::vector<std::uint32_t> addresses;
    for (const BusCycle& cycle : run.cycles())
        addresses.push_back(cycle.address);
    return addresses;
}

TEST(ListingRun, ASourceLineStopIsReachedThroughTheLoopsBranchAndOtherBranchesFallThrough) {
    std::istringstream in(listingText);
    ProgramListing listing;
    ASSERT_TRUE(listing.read(in));
    // The first heading of a line names where its code starts, by the path or the file's name.
    std::uint32_t body = 0;
    ASSERT_TRUE(listing.sourceLine("demo.c:5", body));
    EXPECT_EQ(body, 0x14u);
    std::uint32_t exit = 0;
    ASSERT_TRUE(listing.sourceLine("/src/demo.c:6", exit));
    EXPECT_EQ(exit, 0x1Cu);
    EXPECT_FALSE(listing.sourceLine("demo.c:7", exit));
    EXPECT_FALSE(listing.sourceLine("other.c:5", exit));
    std::uint32_t entry = 0;
    ASSERT_TRUE(listing.label("_start", entry));

    ListingRun run(listing);
    run.start(entry);
    // To the body: the call, the jump to the condition, the loop's branch back taken; the beq that leaves
    // falls through.
    ASSERT_TRUE(run.run(body, 100));
    EXPECT_EQ(fetches(run), (std::vector<std::uint32_t>{0x1E, 0x10, 0x12, 0x1A}));
    EXPECT_EQ(run.pc(), body);
    // A turn of the loop back to the body.
    run.clearCycles();
    ASSERT_TRUE(run.run(body, 100));
    EXPECT_EQ(fetches(run), (std::vector<std::uint32_t>{0x14, 0x16, 0x18, 0x1A}));
    // With the stop behind the loop, the branch that leaves it is the one taken; from there the run returns
    // to the caller's endless loop, which never reaches the entry again.
    run.clearCycles();
    EXPECT_TRUE(run.run(exit, 100));
    EXPECT_EQ(fetches(run), (std::vector<std::uint32_t>{0x14, 0x16, 0x18}));
    run.clearCycles();
    EXPECT_FALSE(run.run(entry, 50));
}

} // namespace
