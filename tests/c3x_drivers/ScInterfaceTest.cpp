/*
 * Checks the scan controller's interface against a recording bottom, so no hardware is needed. A
 * typical test opens a port with a configuration image, takes the lock, issues numbered requests
 * and compares the result code, the shared control block and the scans that reached the bottom.
 * ScCall applies the attachment and lock checks, while ScifCall takes the controller functions
 * under their own numbers and works without the lock. Recorded calls are cleared before a step
 * under test, because the expected strings list the scans from there on.
 */
#include "ScTestSupport.h"

#include "platform/NamedObject.h"

#include <filesystem>

namespace {

using namespace sctest;
using namespace sc;

// Three devices on the main chain: 4, 8 and 6 instruction bits.
std::vector<unsigned char> mainChain() {
    // Each row is parent, port, instruction length, then the instruction and data bits before the
    // node and those after it. Node 2 has the 4 bits of node 1 before it and the 6 of node 3 after
    // it, and one data bit on each side.
    return buildImage({{0, 0, 4, 0, 0, 14, 2}, {0, 0, 8, 4, 1, 6, 1}, {0, 0, 6, 12, 2, 0, 0}}, {{0, 64}});
}

// A linker (node 1, 8-bit instruction, 2 instruction bits and 1 data bit before, 4 and 1 after) with a
// device of 6 instruction bits behind its port 2 (node 2).
std::vector<unsigned char> linkedChain(std::uint32_t linkerDrAfter = 1) {
    return buildImage({{0, 0, 8, 2, 1, 4, linkerDrAfter}, {1, 2, 6, 0, 0, 0, 0}}, {{0, 64}});
}

// function:flags/length/source, "*" where option bit 0x20 was on: a list sets it on its first element
// only; the open leaves every option bit on, so single scans show it too.
std::string describe(const std::vector<Call>& calls) {
    std::string text;
    char one[64];
    for (const Call& c : calls) {
        std::snprintf(one, sizeof one, "%s%d:%x/%u/%u%s", text.empty() ? "" : " ", c.function, c.flags,
                      c.length, c.source, c.options & 0x20 ? "*" : "");
        text += one;
    }
    return text;
}

TEST(ScInterface, OpensAPortAndLaysOutItsScanMemory) {
    Attached a(mainChain());
    ASSERT_EQ(a.openResult, 0);
    EXPECT_EQ(a.handle, 0u);
    // Code m starts from 85 (binary 01010101) and puts bit i of m at bit 2i+1: m = 1 adds 2 and
    // gives 87, m = 4 adds 32 and gives 117, m = 15 gives 255.
    const std::uint16_t codes[16] = {85,  87,  93,  95,  117, 119, 125, 127,
                                     213, 215, 221, 223, 245, 247, 253, 255};
    // Words 1 to 16 hold the codes, word 17 the value 126 and words 18 to 33 the numbers 0 to 15,
    // so the working position checked below starts right after them, at 34.
    for (int m = 0; m < 16; ++m) {
        EXPECT_EQ(a.word(1 + m), codes[m]) << m;
        EXPECT_EQ(a.word(18 + m), m);
    }
    EXPECT_EQ(a.word(17), 126);
    EXPECT_EQ(a.sc.share().control(C_WORKING), 34u);
    EXPECT_EQ(a.sc.share().control(C_LIMIT), 19999u);
    EXPECT_EQ(a.sc.share().control(C_ATTACHED), 1u);
    EXPECT_EQ(a.sc.share().control(C_OWNER), 0u) << "the lock is given back at the end of the open";
    EXPECT_EQ(a.image[0] | a.image[1] | a.image[2] | a.image[3], 0) << "the opener's image is marked taken";

    // The port's named objects live in the owner-only folder.
    const std::string folder = platform::namedObjectFolder();
    for (const std::string& name : {ScInterface::scanMemoryName(a.port), ScInterface::shareName(a.port),
                                    ScInterface::semaphoreName(a.port)})
        EXPECT_TRUE(std::filesystem::exists(platform::namedObjectPath(name, "shm", ".ref")) ||
                    std::filesystem::exists(platform::namedObjectPath(name, "mutex", ".ref")))
            << name;
    char expected[16];
    std::snprintf(expected, sizeof expected, "XDS510%04x", unsigned(a.port));
    EXPECT_EQ(ScInterface::scanMemoryName(a.port), expected);
    EXPECT_EQ(ScInterface::shareName(0xAB), "00ab.MEM");
    EXPECT_EQ(ScInterface::semaphoreName(0xAB), "SEM00ab");
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

TEST(ScInterface, TheSharedBlockIsLaidOutFieldByField) {
    auto image = mainChain();
    Attached a(image);
    ASSERT_EQ(a.openResult, 0);
    const std::size_t size = image.size(); // 12 + 16 + 3 x 60
    EXPECT_EQ(size, 208u);
    ASSERT_EQ(a.sc.ScLock(a.handle), 0);
    std::uint16_t granted = 0xFFFF;
    // Mask 5 asks for resources 0 and 2, without SC_SHARED and so exclusively; their counters are
    // the ones checked at offsets 0 and 8 of the resource table.
    EXPECT_EQ(a.call(32, 2, 0, 0, 0x0005, &granted), 0);
    std::uint16_t value = 0x1234;
    EXPECT_EQ(a.call(35, 3, 0x1000, 0, 0, &value), 0);
    ScRequest pad;
    pad.node = 2;
    pad.index = 1;
    pad.pre = 3;
    pad.post = 5;
    pad.length = 10;
    EXPECT_EQ(a.call(28, pad), 0);

    // Read the block as raw bytes through a second mapping.
    platform::SharedMemory raw;
    ASSERT_TRUE(raw.open(ScInterface::shareName(a.port)));
    // The block is the image, then 792 bytes for each of the three nodes, then 894 bytes of
    // control data: 208 + 2376 + 894 = 3478.
    ASSERT_EQ(raw.size(), size + 3 * 792 + 894);
    const unsigned char* b = raw.data();
    EXPECT_EQ(get32(b), 208u) << "size word of the copied image";
    EXPECT_EQ(get32(b + 4), 3u);
    EXPECT_EQ(get32(b + 12 + 4), 64u) << "buffer record: owner, size";
    // Node records start at 28, after the 12-byte header and one 16-byte buffer record. Each takes
    // 60 bytes, and the instruction length is its eleventh word, at offset 40.
    EXPECT_EQ(get32(b + 28 + 60 + 0), 2u) << "second node's handle";
    EXPECT_EQ(get32(b + 28 + 60 + 40), 8u) << "its instruction length";
    const unsigned char* path2 = b + size + 792;
    EXPECT_EQ(get16(path2 + 20), 0x0005) << "resource mask";
    EXPECT_EQ(get32(path2 + 24 + 12 + 0), 3u) << "device entry 1: pre";
    EXPECT_EQ(get32(path2 + 24 + 12 + 4), 5u);
    // The total is stored with the padding: 3 before, 10 for the length and 5 after make 18.
    EXPECT_EQ(get32(path2 + 24 + 12 + 8), 18u);
    EXPECT_EQ(get32(b + size + 2 * 792 + 16), 0x1234u) << "third node's value word";
    const unsigned char* control = b + size + 3 * 792;
    EXPECT_EQ(get32(control + 0), 1u);
    EXPECT_EQ(get32(control + 4), std::uint32_t(::getpid()));
    EXPECT_EQ(get16(control + 12), 0xFFFF);
    EXPECT_EQ(get32(control + 14), 34u);
    EXPECT_EQ(get32(control + 18), 19999u);
    EXPECT_EQ(std::int32_t(get32(control + 30 + 0)), -1) << "resource 0 held exclusively";
    EXPECT_EQ(std::int32_t(get32(control + 30 + 8)), -1);
    a.sc.ScUnlock(a.handle);
}

TEST(ScInterface, RefusesImagesThatDoNotFit) {
    struct Row {
        const char* what;
        std::vector<unsigned char> image;
        std::size_t cut;
    };
    // 76 nodes need 12 + 76 x 60 + 76 x 792 + 894 = 65658 bytes and are refused; 75 need 64806,
    // which the last check of this test confirms to be under 65536.
    std::vector<NodeLayout> many(76);
    const Row rows[] = {
        {"a block of 65536 bytes or more", buildImage(many, {}), 0},
        {"an image larger than the block it came in", mainChain(), 100},
        {"a node count beyond the image",
         [] {
             auto image = mainChain();
             // Byte 4 is the low byte of the node count. Nine nodes would need 12 + 16 + 540 = 568
             // bytes, while the image has 208.
             image[4] = 9;
             return image;
         }(),
         0},
    };
    for (const Row& row : rows) {
        RecordingBottom bottom;
        ScInterface sc(bottom);
        useOwnNamedObjectFolder();
        std::vector<unsigned char> image = row.image;
        std::uint32_t handle = 7;
        EXPECT_EQ(sc.ScOpen(freshPort(), &handle, image.data(), row.cut ? row.cut : image.size()),
                  SC_ERR_SHARE)
            << row.what;
        EXPECT_FALSE(sc.attached());
    }
    EXPECT_LT(buildImage(std::vector<NodeLayout>(75), {}).size() + 75 * 792 + 894, 65536u);
}

TEST(ScInterface, MemoryOperationsAndTheirLimits) {
    Attached a(mainChain());
    ScRequest r;
    std::uint16_t word = 0;
    r.host = &word;
    // The attachment took the whole memory; freed, the port is fresh again.
    EXPECT_EQ(a.sc.ScifCall(13, r), 0);
    // A length of 0 asks how much is free instead of allocating. The answer comes back in length,
    // so the field has to be set again before the next request.
    r.length = 0;
    EXPECT_EQ(a.sc.ScifCall(12, r), 0);
    EXPECT_EQ(r.length, 19999u);
    EXPECT_EQ(word, 0);
    r.length = 20000;
    EXPECT_EQ(a.sc.ScifCall(12, r), SC_ERR_MEMORY) << "a request ending at the limit";
    r.length = 19999;
    EXPECT_EQ(a.sc.ScifCall(12, r), 0);
    r.flags = 1;
    EXPECT_EQ(a.sc.ScifCall(13, r), SC_ERR_MFREE_FLAGS);
    r.flags = 0;
    r.length = 0;
    a.sc.ScifCall(12, r);
    EXPECT_EQ(r.length, 0u) << "the allocation was kept";

    // Every address and length stays inside the 20000 shared words.
    struct Bad {
        int function;
        std::uint32_t source, destination, length;
    };
    std::uint16_t host[8] = {};
    // The rows with small numbers end one word past the memory, for example 19998 + 3 = 20001.
    // Those with 0xFFFFFFFF would wrap to 1 in a 32-bit sum, so the range check must not rely on
    // such a sum.
    for (const Bad& bad : {Bad{8, 19999, 0, 2}, Bad{9, 0, 19998, 3}, Bad{10, 0, 20000, 1},
                           Bad{11, 19990, 0, 11}, Bad{11, 0, 0xFFFFFFFF, 2}, Bad{8, 0xFFFFFFFF, 0, 2}}) {
        ScRequest m;
        m.source = bad.source;
        m.destination = bad.destination;
        m.length = bad.length;
        m.host = host;
        EXPECT_EQ(a.sc.ScifCall(bad.function, m), SC_ERR_MEMORY) << bad.function << " " << bad.source;
    }
    ScRequest x;
    x.source = 0;
    // Source and destination are bit addresses here, hence the factor of 16. The lists at word 18
    // are the numbers 0 to 15, so the eight bits keep their order and 126 arrives unchanged.
    x.destination = 50 * 16;
    x.sourceList = 18;
    x.destinationList = 18;
    x.length = 0;
    EXPECT_EQ(a.sc.ScifCall(14, x), 0);
    EXPECT_EQ(a.word(50), 0) << "xlat of length 0 changes nothing";
    x.source = 17 * 16; // 126 = 0b1111110
    x.length = 8;
    EXPECT_EQ(a.sc.ScifCall(14, x), 0);
    EXPECT_EQ(a.word(50), 126);
    // Starting at bit 9, the eighth bit lands at 9 + 7 = 16, the first bit of word 20000, which is
    // outside the memory.
    x.destination = 19999 * 16 + 9;
    EXPECT_EQ(a.sc.ScifCall(14, x), SC_ERR_MEMORY);
}

TEST(ScInterface, WhoMayCallWhat) {
    RecordingBottom bottom;
    ScInterface detached(bottom);
    ScRequest r;
    for (int index : {0, 1, 2})
        EXPECT_EQ(detached.ScCall(index, r), 0) << index;
    EXPECT_EQ(detached.ScCall(3, r), SC_ERR_NOT_ATTACHED);
    EXPECT_EQ(detached.ScLock(0), SC_ERR_NOT_ATTACHED);

    Attached a(mainChain());
    EXPECT_EQ(a.call(3), SC_ERR_NOT_HOLDER) << "attached but not holding the lock";
    ASSERT_EQ(a.sc.ScLock(a.handle), 0);
    ASSERT_EQ(a.sc.ScLock(a.handle), 0) << "nested";
    for (int index : {3, 4, 5, 6, 7, 12, 16, 17, 23, 24, 26, 31, 36, 46})
        EXPECT_EQ(a.call(index), SC_ERR_UNASSIGNED) << index;
    EXPECT_EQ(a.sc.ScUnlock(a.handle), 0);
    EXPECT_EQ(a.call(9), 0) << "still held once";
    EXPECT_EQ(a.sc.ScUnlock(a.handle), 0);
    EXPECT_EQ(a.call(9), SC_ERR_NOT_HOLDER);
    // A second open in the process counts one more user of the same attachment.
    std::uint32_t again = 9;
    // The first open zeroed the size word of this image, yet reopening the same port with it
    // succeeds. One interface serves one port at a time, so port + 1 is refused.
    EXPECT_EQ(a.sc.ScOpen(a.port, &again, a.image.data(), a.image.size()), 0);
    EXPECT_EQ(again, a.handle);
    EXPECT_EQ(a.sc.share().control(C_ATTACHED), 2u);
    EXPECT_EQ(a.sc.ScOpen(a.port + 1, &again, a.image.data(), a.image.size()), SC_ERR_NO_PORT);
    EXPECT_EQ(a.sc.ScClose(5), SC_ERR_CLOSE);
    EXPECT_EQ(a.sc.ScClose(a.handle), 0);
    EXPECT_EQ(a.sc.ScClose(a.handle), SC_ERR_CLOSE);
}

TEST(ScInterface, ControllerFunctionsReachTheBottom) {
    Attached a(mainChain());
    a.sc.ScLock(a.handle);
    std::uint16_t word = 0;
    // Pairs of the ScCall index and the function number it must reach at the bottom. The two
    // numberings differ: index 8 arrives as function 0.
    const std::pair<int, int> routes[] = {{8, 0},   {9, 3},  {10, 4}, {11, 5},
                                          {13, 22}, {14, 6}, {15, 7}, {47, 21}};
    for (auto [index, function] : routes) {
        a.bottom.calls.clear();
        EXPECT_EQ(a.call(index, 0, 0, 0, 0, &word), 0) << index;
        ASSERT_EQ(a.bottom.calls.size(), 1u) << index;
        EXPECT_EQ(a.bottom.calls[0].function, function) << index;
    }
    ScRequest wrong;
    wrong.port = 1;
    EXPECT_EQ(a.sc.ScifCall(5, wrong), SC_ERR_BAD_PORT);
    // The request is replaced on each pass, which also drops port = 1; otherwise the port check
    // could answer instead of the one for unassigned functions.
    for (int function : {15, 16, 24, 25, 26, 27})
        EXPECT_EQ(a.sc.ScifCall(function, wrong = ScRequest{}), SC_ERR_UNASSIGNED) << function;
    a.sc.ScUnlock(a.handle);
}

TEST(ScInterface, DeviceScansArePaddedWithOnes) {
    Attached a(mainChain());
    a.sc.ScLock(a.handle);
    ScRequest pad;
    pad.node = 2;
    pad.pre = 1;
    pad.post = 2;
    pad.length = 8;
    a.call(28, pad);
    ScRequest select;
    select.node = 2;
    select.flags = 0x2000; // selects without scanning the device
    a.call(27, select);
    a.bottom.calls.clear();

    struct Row {
        const char* what;
        std::uint16_t flags;
        std::uint32_t node;
        const char* scans;
    };
    // Padding adds the node's requested bits to the chain's. Around node 2 the instruction scan
    // gets 4 + 1 = 5 ones before and 6 + 2 = 8 after, the data scan 1 + 1 = 2 and 1 + 2 = 3.
    // Source 5 becomes 39 because it counts from the working position, 34. Only the last element
    // ends the way the caller asked; the earlier ones stop in a Pause state, from which shifting
    // can resume without an Update.
    const Row rows[] = {
        {"an instruction scan ends its device bits in Pause-IR", 0x30A, 2, "1:10f/5/0* 1:30f/8/39 1:10a/8/0"},
        {"a data scan ends its device bits in Pause-DR", 0x702, 2, "1:106/2/0* 1:706/16/39 1:102/3/0"},
    };
    for (const Row& row : rows) {
        ScRequest r;
        r.node = row.node;
        r.flags = row.flags;
        r.length = row.flags & SC_IR ? 8 : 16;
        r.source = 5;
        a.bottom.calls.clear();
        EXPECT_EQ(a.call(27, r), 0) << row.what;
        auto scans = a.bottom.scans();
        EXPECT_EQ(describe(scans), row.scans) << row.what;
    }

    // Selecting the selected device again issues no scans.
    a.bottom.calls.clear();
    ScRequest again;
    again.node = 2;
    again.flags = 0x1302;
    again.length = 4;
    EXPECT_EQ(a.call(27, again), 0);
    EXPECT_EQ(describe(a.bottom.scans()), "1:1302/4/0*") << "the device bits alone, without a source";

    ScRequest getPad;
    getPad.node = 2;
    getPad.flags = SC_IR;
    EXPECT_EQ(a.call(29, getPad), 0);
    EXPECT_EQ(getPad.pre, 2u);
    EXPECT_EQ(getPad.post, 3u);
    getPad.index = 1;
    EXPECT_EQ(a.call(29, getPad), 0);
    EXPECT_EQ(getPad.length, 8u);
    a.sc.ScUnlock(a.handle);

    // A device with nothing before or after it, and no linker, is scanned as one element.
    Attached lone(buildImage({{0, 0, 8, 0, 0, 0, 0}}, {}));
    lone.sc.ScLock(lone.handle);
    // The assignment yields an lvalue, which picks the overload that takes a request by reference.
    lone.call(27, select = ScRequest{1, 1, 0x2000});
    lone.bottom.calls.clear();
    ScRequest r;
    r.node = 1;
    r.flags = 0x302;
    r.length = 16;
    r.source = 5;
    EXPECT_EQ(lone.call(27, r), 0);
    EXPECT_EQ(describe(lone.bottom.calls), "1:302/16/39*");
    lone.sc.ScUnlock(lone.handle);
}

TEST(ScInterface, TheInstructionStatusScanRunsEveryStep) {
    Attached a(mainChain());
    a.sc.ScLock(a.handle);
    ScRequest select;
    select.node = 2;
    select.flags = 0x2000; // no scan, selection only
    a.call(27, select);
    a.bottom.calls.clear();
    // Calls are numbered from the clear above, so 1 and 2 fail the second and third. The fourth
    // must still run, and the first error is the one returned, not -999.
    a.bottom.failAt[1] = SC_ERR_NOT_READY; // the pre-fill
    a.bottom.failAt[2] = -999;
    std::uint16_t status[1] = {};
    ScRequest r;
    r.node = 2;
    r.flags = 0x502;
    r.length = 8;
    r.host = status;
    EXPECT_EQ(a.call(25, r), SC_ERR_NOT_READY);
    EXPECT_EQ(describe(a.bottom.calls), "3:7/0/0* 1:10f/4/0* 23:507/8/0* 1:10a/6/0*");
    EXPECT_EQ(a.call(25, 0), SC_ERR_BAD_NODE);
    a.sc.ScUnlock(a.handle);
}

TEST(ScInterface, LinkersAreProgrammedWithTheirSelectCodes) {
    Attached a(linkedChain());
    a.sc.ScLock(a.handle);
    ScRequest r;
    r.node = 2;
    r.flags = 0x2000;
    ASSERT_EQ(a.call(27, r), 0);
    // Instruction list E0-E2, data list E3-E5 with the code of port 2 (B+1+4), then ones through the
    // whole instruction chain.
    EXPECT_EQ(describe(a.bottom.calls), "1:10f/2/0* 1:30f/8/17 1:10a/4/0 1:106/1/0* 1:306/8/5 1:102/1/0 "
                                        "1:10a/20/0*");
    EXPECT_EQ(a.sc.selectedNode(), 2u);

    // A linker with no data bits after it: the lists lose their last element and end in Run-Test/Idle.
    Attached b(linkedChain(0));
    b.sc.ScLock(b.handle);
    ASSERT_EQ(b.call(27, r), 0);
    EXPECT_EQ(describe(b.bottom.calls), "1:10f/2/0* 1:30a/8/17 1:106/1/0* 1:302/8/5 1:10a/20/0*");

    // Unlocking releases the selection: the linker goes back to port mask 0 (B+1).
    a.bottom.calls.clear();
    EXPECT_EQ(a.sc.ScUnlock(a.handle), 0);
    // While the linker is being reprogrammed the device is still in the chain, so the ones after
    // the linker grow to 4 + 6 = 10 for instructions and 1 + 1 = 2 for data. The closing scan is
    // back to 14 bits.
    EXPECT_EQ(describe(a.bottom.calls), "1:10f/2/0* 1:30f/8/17 1:10a/10/0 1:106/1/0* 1:306/8/1 1:102/2/0 "
                                        "1:10a/14/0*");
    EXPECT_EQ(a.sc.selectedNode(), 0u);
    b.sc.ScUnlock(b.handle);
}

TEST(ScInterface, AFailedLinkerChangeInvalidatesThePathUntilReset) {
    Attached a(linkedChain());
    a.sc.ScLock(a.handle);
    // Fails the first scan of the linker's list. The caller gets a path error for it, not the
    // bottom's own code.
    a.bottom.failAt[0] = SC_ERR_NOT_READY;
    ScRequest r;
    r.node = 2;
    r.flags = 0x302;
    r.length = 16;
    EXPECT_EQ(a.call(27, r), SC_ERR_PATH_INVALID);
    for (int index : {25, 27, 29}) {
        ScRequest again = r;
        EXPECT_EQ(a.call(index, again), SC_ERR_PATH_INVALID) << index;
    }
    // Locking while the path is invalid is refused and gives the lock up.
    EXPECT_EQ(a.sc.ScLock(a.handle), SC_ERR_PATH_INVALID);
    EXPECT_EQ(a.call(8), SC_ERR_NOT_HOLDER);
    EXPECT_EQ(a.sc.ScUnlock(a.handle), SC_ERR_PATH_INVALID);
}

TEST(ScInterface, ResetClearsAnInvalidPath) {
    Attached a(linkedChain());
    a.sc.ScLock(a.handle);
    a.bottom.failAt[0] = SC_ERR_NOT_READY;
    ScRequest r;
    r.node = 2;
    r.flags = 0x302;
    r.length = 16;
    ASSERT_EQ(a.call(27, r), SC_ERR_PATH_INVALID);
    a.bottom.failAt.clear();
    // Keyed to the next call, so the reset itself fails. The second reset has a later number and
    // goes through, though the entry stays in the map.
    a.bottom.failAt[a.bottom.calls.size()] = SC_ERR_NOT_READY;
    EXPECT_EQ(a.call(8), SC_ERR_NOT_READY);
    EXPECT_EQ(a.call(27, r), SC_ERR_PATH_INVALID) << "-114 keeps the flag";
    EXPECT_EQ(a.call(8), 0);
    EXPECT_EQ(a.call(27, r), 0);
    a.sc.ScUnlock(a.handle);
}

TEST(ScInterface, ResourcesSharedAndExclusive) {
    Attached a(mainChain());
    a.sc.ScLock(a.handle);
    struct Step {
        int index;
        std::uint32_t node;
        std::uint16_t flags, mask, conflicts;
        std::int32_t counter0;
    };
    // The rows build on each other. The counter is the number of sharers, -1 for an exclusive
    // holder and 0 when free. Mask bits that could not be granted or released come back in
    // conflicts, while the call itself still returns 0.
    const Step steps[] = {
        {32, 1, SC_SHARED, 1, 0, 1},  // shared: counter 1
        {32, 1, 0, 1, 0, -1},         // exclusive of what only this node holds: granted
        {32, 2, SC_SHARED, 1, 1, -1}, // shared against exclusive: conflict
        {33, 2, 0, 1, 1, -1},         // release of a bit not held: reported, counter unchanged
        {33, 1, 0, 1, 0, 0},          // release: -1 - 1 is clamped to 0
        {32, 2, SC_SHARED, 1, 0, 1},  {32, 3, SC_SHARED, 1, 0, 2},
        {32, 3, 0, 1, 1, 2}, // exclusive while another node shares
    };
    for (const Step& s : steps) {
        // A pattern that matches no expected value, so a call that leaves conflicts unwritten is
        // noticed.
        std::uint16_t conflicts = 0xAAAA;
        EXPECT_EQ(a.call(s.index, s.node, s.flags, 0, s.mask, &conflicts), 0);
        EXPECT_EQ(conflicts, s.conflicts) << s.index << " node " << s.node;
        EXPECT_EQ(a.sc.share().resource(0), s.counter0) << s.index << " node " << s.node;
    }
    EXPECT_EQ(a.call(32, 0, 0, 0, 1), SC_ERR_BAD_NODE);
    a.sc.ScUnlock(a.handle);
}

TEST(ScInterface, NodeBuffersArePlacedDownwardAndMoved) {
    Attached a(
        buildImage({{0, 0, 8, 0, 0, 0, 0, 0}, {0, 0, 8, 0, 0, 0, 0, 1}}, {{0, 100}, {0, 50}, {7, 40}}));
    a.sc.ScLock(a.handle);
    std::uint16_t words[2] = {0x1111, 0x2222};
    ScRequest w;
    w.node = 1;
    w.flags = SC_NODE_RELATIVE;
    w.destination = 3;
    w.length = 2;
    w.host = words;
    EXPECT_EQ(a.call(19, w), 0);
    // The first node-relative write places the buffer, counting down from the limit: 19999 - 100 =
    // 19899, and offset 3 makes word 19902. The second goes to 19899 - 50 = 19849, the new limit.
    EXPECT_EQ(a.word(19999 - 100 + 3), 0x1111);
    w.node = 2;
    EXPECT_EQ(a.call(19, w), 0);
    EXPECT_EQ(a.word(19899 - 50 + 3), 0x1111) << "the second buffer below the first";
    EXPECT_EQ(a.sc.share().control(C_LIMIT), 19849u);

    // Node 2 moves to the record of owner 7: the placement goes with it.
    EXPECT_EQ(a.call(30, 2, 0, 0, 7), 0);
    EXPECT_EQ(a.sc.share().node(2, N_BUFFER), 2u);
    EXPECT_EQ(a.sc.share().buffer(2, B_ADDRESS), 19849u);
    EXPECT_EQ(a.sc.share().buffer(1, B_ADDRESS), 0u);
    EXPECT_EQ(a.call(30, 2, 0, 0, 7), 0) << "already there";
    // No record has owner 9 in either call. Node 2 gets the holder error because its present
    // record belongs to 7; node 1, whose record has owner 0, gets the node error.
    EXPECT_EQ(a.call(30, 2, 0, 0, 9), SC_ERR_NOT_HOLDER) << "owned by another id";
    EXPECT_EQ(a.call(30, 1, 0, 0, 9), SC_ERR_BAD_NODE) << "no such owner";
    w.flags = SC_NODE_RELATIVE;
    w.node = 0;
    EXPECT_EQ(a.call(19, w), SC_ERR_BAD_NODE);
    a.sc.ScUnlock(a.handle);
}

TEST(ScInterface, MovingToAPlacedBufferGivesTheOldPlaceBack) {
    Attached a(buildImage({{0, 0, 8, 0, 0, 0, 0, 0}, {0, 0, 8, 0, 0, 0, 0, 1}}, {{0, 100}, {7, 40}}));
    a.sc.ScLock(a.handle);
    std::uint16_t marker = 0x7777;
    ScRequest w;
    w.flags = SC_NODE_RELATIVE;
    w.length = 1;
    w.host = &marker;
    w.node = 1;
    ASSERT_EQ(a.call(19, w), 0); // record 0 at 19899
    w.node = 2;
    ASSERT_EQ(a.call(19, w), 0); // record 1 at 19859
    ASSERT_EQ(a.word(19859), 0x7777);
    // Here the target already has a place, so the 100 words of node 1 are closed up: the limit
    // rises from 19859 to 19959 and record 1 moves with its data. Its 40 words then end at 19999
    // again.
    EXPECT_EQ(a.call(30, 1, 0, 0, 7), 0);
    // The hundred words of node 1 are free again: what lay below them moved up, and so did its record.
    EXPECT_EQ(a.sc.share().control(C_LIMIT), 19959u);
    EXPECT_EQ(a.sc.share().buffer(0, B_ADDRESS), 0u);
    EXPECT_EQ(a.sc.share().buffer(1, B_ADDRESS), 19959u);
    EXPECT_EQ(a.sc.share().buffer(1, B_NODE), 0u);
    EXPECT_EQ(a.word(19959), 0x7777);
    EXPECT_EQ(a.sc.share().node(1, N_BUFFER), 1u);
    a.sc.ScUnlock(a.handle);
}

TEST(ScInterface, ApplyingTheSelectionRebuildsTheWorkingPosition) {
    Attached a(linkedChain());
    a.sc.ScLock(a.handle);
    std::uint16_t status = 0x2A;
    std::uint16_t host = 0;
    ScRequest w;
    w.destination = 0;
    w.length = 1;
    w.host = &status;
    // Without SC_NODE_RELATIVE the destination counts from the working position, so 0 means word
    // 34.
    a.call(19, w); // the status word at the working position
    ScRequest select;
    select.node = 2;
    select.flags = 0x2000;
    // The selection is only recorded here: the node is marked pending, and the status word at the
    // working position is saved in its path data before the apply step moves that position.
    EXPECT_EQ(a.call(34, select), 0);
    EXPECT_EQ(a.sc.share().node(2, N_FLAGS), NODE_PENDING | NODE_NEW);
    EXPECT_EQ(a.sc.share().path(2, P_STATUS), 0x2Au);
    EXPECT_EQ(a.call(35, 2, 0x4000, 0, 0, &host), 0);
    EXPECT_EQ(host, 1);
    a.bottom.calls.clear();
    ScRequest apply;
    apply.flags = 0x4000;
    EXPECT_EQ(a.call(34, apply), 0);
    // The linker (2 + 8 + 4 bits) opens port 2 and its 6-bit segment: 20 bits, two words of staging.
    EXPECT_EQ(a.sc.share().node(1, N_FLAGS) & NODE_PORTS, 4u);
    // The device's bits go in right after the linker's own, at 2 + 8 = 10. The 20 bits need two
    // 16-bit words, so the working position moves from 34 to 36.
    EXPECT_EQ(a.sc.share().path(2, P_BIT_OFFSET), 10u);
    EXPECT_EQ(a.sc.share().control(C_WORKING), 36u);
    EXPECT_EQ(a.sc.share().node(2, N_FLAGS), 0u);
    EXPECT_EQ(a.word(34), 0xFFFF);
    EXPECT_EQ(a.word(35), 0xFFFF);
    const auto scans = a.bottom.scans();
    ASSERT_GE(scans.size(), 4u);
    EXPECT_EQ(scans[scans.size() - 2].flags, 0x30A);
    EXPECT_EQ(scans[scans.size() - 2].length, 20u);
    EXPECT_EQ(scans.back().flags, 0x302);
    EXPECT_EQ(a.call(34, apply), 0);
    EXPECT_EQ(a.call(34, 2, 0x1000), 0);
    EXPECT_EQ(a.call(34, 2, 0x3000), SC_ERR_BAD_NODE);
    a.sc.ScUnlock(a.handle);
}

} // namespace
