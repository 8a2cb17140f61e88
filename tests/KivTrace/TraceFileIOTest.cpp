/*
 * Checks how a trace is saved to a file and loaded again, down to single bytes: a 256-byte header
 * followed by the samples without gaps. SourceTrace feeds Write, and readFile then shows what
 * reached the disk. For Read, header and writeFile build files by hand, including ones whose
 * claims do not match their contents. The fixture gives each test its own folder, path and error
 * buffer, and the tests compare return values, error texts and the state left behind, both in the
 * object and on disk.
 */
#include "KivTrace/TraceFileIO.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, so a missing file shows up as a wrong size
// or content in the caller's comparison.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream closes on return, so a Read that follows sees all the
// bytes.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The top byte is widened to unsigned first: as a plain int, a value of 0x80 or more shifted by 24
// would reach the sign bit.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A header as a writer of the format lays it out.
std::vector<std::uint8_t> header(std::uint32_t count, std::uint16_t size, std::uint16_t format,
                                 std::uint32_t capacity, const char* magic = "KrestovanTrace") {
    // Bytes not set below stay zero, which also ends the magic, since it is copied without its
    // terminator. Numbers are stored low byte first: a count of 1000, or 0x3E8, puts 0xE8 at
    // offset 68 and 0x03 at 69.
    std::vector<std::uint8_t> bytes(256, 0);
    std::memcpy(bytes.data(), magic, std::strlen(magic));
    bytes[64] = 100;
    for (int i = 0; i < 4; ++i) {
        bytes[68 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        bytes[76 + i] = static_cast<std::uint8_t>(capacity >> (8 * i));
    }
    bytes[72] = static_cast<std::uint8_t>(size);
    bytes[73] = static_cast<std::uint8_t>(size >> 8);
    bytes[74] = static_cast<std::uint8_t>(format);
    bytes[75] = static_cast<std::uint8_t>(format >> 8);
    return bytes;
}

// A live source: sample i of `size` bytes holds the byte i; it records how it was read and can be made
// to fail at one sample or to report collecting.
class SourceTrace : public OrvTrace {
public:
    SourceTrace(std::uint32_t count, std::uint16_t size) : count_(count), size_(size) {}

    // The capacity does not depend on the count, so a test can tell the two apart in the header.
    std::uint32_t MaxCount() override { return 5000; }
    std::uint16_t Size() override { return size_; }
    std::uint16_t GetFormat() override { return 7; }
    // The count is reported even while collecting, so only the returned flag tells a reader that
    // the trace is still growing.
    std::uint32_t Status(std::uint32_t* count) override {
        *count = count_;
        return collecting ? MACTIVE : 0;
    }
    // The request is recorded before the failure check, so a failed block appears in reads too. A
    // block that contains failAt fails as a whole with 0 and leaves the buffer alone.
    std::uint16_t GetSamples(std::uint32_t first, std::uint16_t count, void* buffer) override {
        reads.push_back(count);
        if (failAt >= first && failAt < first + count)
            return 0;
        // The fill is the sample number's low byte, so sample 256 holds 0 again.
        for (std::uint32_t i = 0; i < count; ++i)
            std::memset(static_cast<std::uint8_t*>(buffer) + std::size_t{i} * size_,
                        static_cast<int>((first + i) & 0xFF), size_);
        return count;
    }

    bool collecting = false;
    // The default lies far beyond the counts used here, so no block contains it.
    std::uint32_t failAt = 0xFFFFFFFF;
    std::vector<std::uint16_t> reads;

private:
    std::uint32_t count_;
    std::uint16_t size_;
};

class TraceFileIOTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Built from folder, which must therefore stay declared before it.
    std::string path = folder.file("trace.trc");
    char error[TraceFileIO::ERROR_TEXT_SIZE] = {};
};

TEST_F(TraceFileIOTest, HeaderIsWrittenFieldByField) {
    SourceTrace source(3, 8);
    TraceFileIO file;
    file.SetName("bench run");
    ASSERT_EQ(file.Write(source, path.c_str(), error), 1u) << error;
    std::vector<std::uint8_t> bytes = readFile(path);
    // 256 header bytes and 3 samples of 8 bytes make 280.
    ASSERT_EQ(bytes.size(), 280u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "KrestovanTrace");
    // The magic has 14 characters, so offset 14 holds the zero that ends it.
    EXPECT_EQ(bytes[14], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 32), "bench run");
    EXPECT_EQ(le16(bytes, 64), 100);
    EXPECT_EQ(le16(bytes, 66), 0);
    EXPECT_EQ(le32(bytes, 68), 3u);
    EXPECT_EQ(le16(bytes, 72), 8);
    EXPECT_EQ(le16(bytes, 74), 7);
    EXPECT_EQ(le32(bytes, 76), 5000u);
    for (std::size_t i = 80; i < 256; ++i)
        ASSERT_EQ(bytes[i], 0) << "offset " << i;
    // Offset 256 is the first byte of sample 0, 264 the first of sample 1 and 279 the last of
    // sample 2, so the samples follow the header in order and without padding.
    EXPECT_EQ(bytes[256], 0);
    EXPECT_EQ(bytes[264], 1);
    EXPECT_EQ(bytes[279], 2);
}

TEST_F(TraceFileIOTest, ReadLoadsWhatWasSaved) {
    SourceTrace source(3, 8);
    TraceFileIO writer;
    // 40 characters for a field of 32 bytes, from offset 32 up to 64, of which the last is kept
    // for the terminating zero.
    writer.SetName("0123456789012345678901234567890123456789");
    ASSERT_EQ(writer.Write(source, path.c_str(), error), 1u);

    TraceFileIO reader;
    ASSERT_EQ(reader.Read(path.c_str(), error), 1u) << error;
    EXPECT_EQ(reader.GetName(), "0123456789012345678901234567890")
        << "cut to the 31 characters the field holds";
    EXPECT_EQ(reader.GetFormat(), 7);
    EXPECT_EQ(reader.Size(), 8);
    EXPECT_EQ(reader.MaxCount(), 5000u);
    std::uint32_t count = 0;
    reader.Status(&count);
    EXPECT_EQ(count, 3u);
    std::vector<std::uint8_t> samples(24);
    EXPECT_EQ(reader.GetSamples(0, 3, samples.data()), 3);
    EXPECT_EQ(samples[8], 1);
    EXPECT_EQ(samples[23], 2);

    // Saving the loaded trace itself writes the same file.
    std::string again = folder.file("again.trc");
    ASSERT_EQ(reader.Save(again.c_str(), error), 1u) << error;
    // Equal bytes show that name, format, capacity and samples all survive the round trip.
    EXPECT_EQ(readFile(again), readFile(path));
}

TEST_F(TraceFileIOTest, AnEmptyTraceIsAHeaderOnly) {
    SourceTrace source(0, 8);
    TraceFileIO file;
    ASSERT_EQ(file.Write(source, path.c_str(), error), 1u);
    EXPECT_EQ(std::filesystem::file_size(path), 256u);
    TraceFileIO reader;
    EXPECT_EQ(reader.Read(path.c_str(), error), 1u);
    // Starts at 1, so the 0 expected below must have been written by Status.
    std::uint32_t count = 1;
    reader.Status(&count);
    EXPECT_EQ(count, 0u);
}

TEST_F(TraceFileIOTest, SamplesAreCopiedInBlocksOfAtMost1024Bytes) {
    // The block is the number of whole samples that fit in 1024 bytes: 1024 / 16 = 64 and 1024 / 3
    // = 341. A sample of 2000 bytes does not fit and is still read one at a time, and 10 samples
    // of 4 bytes go in a single read.
    struct Case {
        std::uint32_t count;
        std::uint16_t size;
        std::uint16_t block;
    };
    for (Case c : {Case{1000, 16, 64}, Case{1000, 3, 341}, Case{5, 2000, 1}, Case{10, 4, 10}}) {
        SourceTrace source(c.count, c.size);
        TraceFileIO file;
        ASSERT_EQ(file.Write(source, path.c_str(), error), 1u) << error;
        ASSERT_FALSE(source.reads.empty());
        // Only the first read has to be a full block; the last may be shorter, so the rest is
        // checked through the sum.
        EXPECT_EQ(source.reads.front(), c.block) << c.count << " x " << c.size;
        std::uint32_t total = 0;
        for (std::uint16_t n : source.reads)
            total += n;
        EXPECT_EQ(total, c.count);
        EXPECT_EQ(std::filesystem::file_size(path), 256u + std::uint64_t{c.count} * c.size);
    }
}

TEST_F(TraceFileIOTest, ACapacityBelowTheCountMakesRoomForTheCount) {
    // Four samples of 2 bytes with a claimed capacity of 1. The capacity is raised to 4, which the
    // samples fill exactly, hence MFULL.
    std::vector<std::uint8_t> bytes = header(4, 2, 0, 1);
    bytes.resize(256 + 8, 0x5A);
    writeFile(path, bytes);
    TraceFileIO reader;
    ASSERT_EQ(reader.Read(path.c_str(), error), 1u) << error;
    EXPECT_EQ(reader.MaxCount(), 4u);
    std::uint32_t count = 0;
    EXPECT_EQ(reader.Status(&count), OrvTrace::MFULL);
    EXPECT_EQ(count, 4u);
}

TEST_F(TraceFileIOTest, AClaimedCapacityReservesNoMoreThanTheFileHolds) {
    // Headers that claim far more room than their few samples: up to a gigabyte and beyond.
    for (const auto& [capacity, size] :
         {std::pair<std::uint32_t, std::uint16_t>{0xFFFFFFFF, 0xFFFF}, {0x3FFFF, 0x1000}, {0x10000000, 4}}) {
        // Each file really holds two samples. The claims are about 2^48 bytes for the first case,
        // 0x3FFFF000 for the second, which is 4096 short of a gigabyte, and 0x40000000 for the
        // third, exactly one.
        std::vector<std::uint8_t> bytes = header(2, size, 0, capacity);
        bytes.resize(256 + 2 * std::size_t{size}, 0x5A);
        writeFile(path, bytes);
        TraceFileIO reader;
        ASSERT_EQ(reader.Read(path.c_str(), error), 1u) << error << " " << capacity;
        EXPECT_EQ(reader.MaxCount(), capacity) << "the header's capacity is still reported";
        // A count beyond the buffer's room is held at the room: the two samples of the file.
        reader.SetCount(capacity);
        std::uint32_t count = 0;
        reader.Status(&count);
        EXPECT_EQ(count, 2u) << capacity;
        ASSERT_NE(reader.GetSamplePtr(1), nullptr);
        // The last byte of the second sample comes from the end of the file, so the small buffer
        // holds both samples whole.
        EXPECT_EQ(reader.GetSamplePtr(1)[size - 1], 0x5A);
        // Saving it again writes the file it came from.
        const std::string again = folder.file("again.trc");
        // The count is held at 2 while the claimed capacity is kept, so the header comes out
        // unchanged.
        ASSERT_EQ(reader.Save(again.c_str(), error), 1u) << error;
        EXPECT_EQ(readFile(again), readFile(path)) << capacity;
    }
}

TEST_F(TraceFileIOTest, OnlyFilesOfTheSampleSizeInUseLoad) {
    std::vector<std::uint8_t> bytes = header(1, 12, 0, 1);
    bytes.resize(256 + 12, 1);
    writeFile(path, bytes);

    // A size set before Read is a demand that the file must meet; a reader without one takes the
    // size from the header.
    TraceFileIO sized;
    sized.SetSize(16);
    EXPECT_EQ(sized.Read(path.c_str(), error), 0u);
    EXPECT_STREQ(error, "Wrong trace sample size - cannot read");

    TraceFileIO unsized;
    EXPECT_EQ(unsized.Read(path.c_str(), error), 1u) << error;
    EXPECT_EQ(unsized.Size(), 12);
}

TEST_F(TraceFileIOTest, BadFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // Ten samples of 8 bytes need 80 bytes, and the file has 79, one short.
    std::vector<std::uint8_t> shortSamples = header(10, 8, 0, 10);
    shortSamples.resize(256 + 79);
    // The product of count and size needs 48 bits, so it must not be worked out in 32; the file
    // has just 64 bytes after its header.
    std::vector<std::uint8_t> hugeCount = header(0xFFFFFFFF, 0xFFFF, 0, 0);
    hugeCount.resize(256 + 64);
    // The wrong magic is the right one less its last letter, so a matching beginning is not
    // enough.
    const Case cases[] = {
        {"no header", std::vector<std::uint8_t>(100, 0), "Invalid file format (no header)"},
        {"wrong magic", header(0, 8, 0, 0, "KrestovanTrac"), "Invalid file format (wrong magic)"},
        {"fewer samples than claimed", shortSamples, "TraceFileIO::Read: Cannot read file"},
        {"count times size beyond 32 bits", hugeCount, "TraceFileIO::Read: Cannot read file"},
    };
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        TraceFileIO reader;
        // Cleared for each case, so a message left by the one before cannot pass for this one's.
        error[0] = '\0';
        EXPECT_EQ(reader.Read(path.c_str(), error), 0u) << c.name;
        EXPECT_STREQ(error, c.message) << c.name;
        // A refused file leaves the reader without samples, even where the header claimed some.
        std::uint32_t count = 0;
        reader.Status(&count);
        EXPECT_EQ(count, 0u) << c.name;
    }
    TraceFileIO reader;
    EXPECT_EQ(reader.Read(folder.file("missing.trc").c_str(), error), 0u);
    EXPECT_STREQ(error, "Cannot open file");
    EXPECT_EQ(reader.Read(folder.file("missing.trc").c_str(), nullptr), 0u) << "no error buffer is fine";
}

TEST_F(TraceFileIOTest, SavingWhileCollectingTouchesNoFile) {
    SourceTrace source(3, 8);
    source.collecting = true;
    TraceFileIO file;
    EXPECT_EQ(file.Write(source, path.c_str(), error), 0u);
    EXPECT_STREQ(error, "Trace collecting active");
    // The refusal comes before the file is created, not merely before samples are written.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TraceFileIOTest, AFailedSaveLeavesThePreviousFileAndNoPartialOne) {
    writeFile(path, {1, 2, 3});
    SourceTrace source(1000, 16);
    // With blocks of 64 samples, sample 500 lies in the eighth, 448 to 511, so the save fails
    // after seven good blocks.
    source.failAt = 500;
    TraceFileIO file;
    EXPECT_EQ(file.Write(source, path.c_str(), error), 0u);
    EXPECT_STREQ(error, "Cannot read samples");
    EXPECT_EQ(readFile(path), (std::vector<std::uint8_t>{1, 2, 3}));
    // The one entry left is the earlier file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "no temporary file stays behind";

    // The source would still fail at sample 500, so this message shows that the file is opened
    // before samples are read.
    EXPECT_EQ(file.Write(source, folder.file("no/such/folder.trc").c_str(), error), 0u);
    EXPECT_STREQ(error, "Cannot open file");
}

// A name that leads to no file is refused by both, for what it leads to, and the file is left as it was;
// a link is written where it leads and stays a link.
TEST_F(TraceFileIOTest, ANameThatLeadsToNoFileIsRefusedAndALinkIsWrittenThrough) {
    namespace fs = std::filesystem;
    // Opening a FIFO normally waits for the other end, so a name like this has to be refused, or
    // the test would hang.
    ASSERT_EQ(::mkfifo(folder.file("fifo.trc").c_str(), 0600), 0);
    fs::create_directories(folder.file("folder.trc"));
    // The target is relative to the folder that holds the link. The reason expected below is that
    // of the target, not of the link.
    fs::create_symlink("folder.trc", folder.file("to-folder.trc"));
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {{"fifo.trc", "a FIFO, not a file"},
                   {"folder.trc", "a folder, not a file"},
                   {"to-folder.trc", "a folder, not a file"}};
    SourceTrace source(3, 8);
    for (const auto& each : refused) {
        SCOPED_TRACE(each.name);
        TraceFileIO file;
        // The error buffer gets the same general text for each name; the particular reason is
        // found in openProblem.
        EXPECT_EQ(file.Write(source, folder.file(each.name).c_str(), error), 0u);
        EXPECT_STREQ(error, "Cannot open file");
        EXPECT_EQ(file.openProblem(), each.reason);
        EXPECT_EQ(file.Read(folder.file(each.name).c_str(), error), 0u);
        EXPECT_STREQ(error, "Cannot open file");
        EXPECT_EQ(file.openProblem(), each.reason);
    }
    // The FIFO was not replaced by a regular file, and nothing was left inside the folder.
    EXPECT_TRUE(fs::is_fifo(folder.file("fifo.trc")));
    EXPECT_TRUE(fs::is_empty(folder.file("folder.trc")));

    // The link points to a file that does not exist yet, so Write has to create kept.trc and not
    // put a file in the link's place.
    fs::create_symlink("kept.trc", folder.file("link.trc"));
    TraceFileIO file;
    ASSERT_EQ(file.Write(source, folder.file("link.trc").c_str(), error), 1u) << error;
    EXPECT_TRUE(fs::is_symlink(folder.file("link.trc")));
    EXPECT_EQ(readFile(folder.file("kept.trc")).size(), 256u + 3 * 8);
    EXPECT_EQ(file.Read(folder.file("link.trc").c_str(), error), 1u) << error;
    EXPECT_EQ(file.openProblem(), "");
}

} // namespace
