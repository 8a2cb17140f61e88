#include "InputImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Every size keeps the file's bytes and the zero bytes behind them, whether the file is mapped or, when
// its last page leaves no room for them, copied; the bytes can be rewritten without touching the file.
TEST(InputImageTest, FileBytesFollowedByZerosWhateverTheSize) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    TempFolder folder;
    for (size_t size : {size_t(0), size_t(1), page - 9, page - 8, page - 7, page - 1, page, page + 1,
                        3 * page - 8, 3 * page}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('A' + i % 23);
        const std::string path = folder.file("in" + std::to_string(size));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));

        InputImage image;
        ASSERT_EQ(image.load(path), nullptr) << size;
        ASSERT_EQ(image.size(), size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), size), bytes) << size;
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(image.data()[size + i], 0) << size << " + " << i;
        if (size > 0)
            *image.writable(0, 1) = 'z';
        image.clear();
        EXPECT_EQ(image.size(), 0u);

        std::ifstream again(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes) << size;
    }
}

// Pages handed back read again as the file's bytes, except that bytes rewritten in place keep their new
// value: their pages are never handed back. A copied image hands nothing back.
TEST(InputImageTest, ReleasedPagesReadTheSameAndRewrittenOnesStay) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    TempFolder folder;
    std::string bytes(6 * page + 100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 19);
    const std::string path = folder.file("in");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    InputImage image;
    ASSERT_EQ(image.load(path), nullptr);
    const uint8_t* start = image.data();
    *image.writable(3 * page + 5, 1) = 'Z';
    // Read in order in uneven steps: each step goes on where the last one stopped handing back.
    const uint8_t* read = start;
    for (size_t to : {page / 2, page + 7, 4 * page + 1, bytes.size()}) {
        read = image.release(read, static_cast<size_t>(start + to - read));
        EXPECT_LE(read, start + to);
        EXPECT_EQ(static_cast<size_t>(read - start) % page, 0u) << to;
    }
    std::string expected = bytes;
    expected[3 * page + 5] = 'Z';
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), bytes.size()), expected);
    EXPECT_EQ(image.release(start - 1, 10), start - 1); // outside the image: nothing
    image.clear();

    // A file whose last page leaves no room for the zero tail is copied, not mapped.
    const std::string tight = folder.file("tight");
    std::ofstream(tight, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(2 * page - 3));
    ASSERT_EQ(image.load(tight), nullptr);
    EXPECT_EQ(image.release(image.data(), 2 * page - 3), image.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 2 * page - 3),
              bytes.substr(0, 2 * page - 3));
}

// Pages read are handed back only once enough of them have gathered: a page rewritten in between, while
// it waited, keeps its new bytes, and every other page still reads as the file.
TEST(InputImageTest, PageRewrittenWhileWaitingToBeHandedBackKeepsItsBytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    TempFolder folder;
    std::string bytes((size_t(2) << 20) + 100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 17);
    const std::string path = folder.file("big");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    InputImage image;
    ASSERT_EQ(image.load(path), nullptr);
    const uint8_t* start = image.data();
    // Two texts read in order side by side, as the information and the line programs are, in steps far
    // smaller than what is handed back at once.
    const uint8_t* first = start;
    const uint8_t* second = start + (size_t(1) << 20);
    first = image.release(first, 2 * page);
    second = image.release(second, 3 * page);
    *image.writable(page + 9, 1) = 'Y';
    *image.writable((size_t(1) << 20) + 2 * page, 1) = 'X';
    for (int step = 0; step < 200; ++step) {
        first = image.release(first, page + 11);
        second = image.release(second, page + 13);
    }
    std::string expected = bytes;
    expected[page + 9] = 'Y';
    expected[(size_t(1) << 20) + 2 * page] = 'X';
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), bytes.size()), expected);
    image.clear();
}

// The resident kilobytes of the mapping that holds the address, from the process's own map.
size_t residentKb(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') == line.find('-') + 13)
            inside = from <= at && at < to;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return std::stoul(line.substr(4));
    }
    return 0;
}

// Ranges read one after another, each starting where the last ended and none a whole page long, as a
// program's line tables are: the pages they cover are handed back all the same.
TEST(InputImageTest, SmallRangesReadInOrderAreHandedBack) {
    TempFolder folder;
    const std::string bytes((size_t(4) << 20) + 100, 'b');
    const std::string path = folder.file("lines");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    InputImage image;
    ASSERT_EQ(image.load(path), nullptr);
    const uint8_t* start = image.data();
    size_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 512)
        sum += start[i];
    ASSERT_EQ(sum, size_t('b') * ((bytes.size() + 511) / 512));
    ASSERT_GT(residentKb(start), size_t(3) << 10);
    for (size_t at = 0; at < bytes.size(); at += 1000)
        image.release(start + at, std::min<size_t>(1000, bytes.size() - at));
    EXPECT_LT(residentKb(start), size_t(1) << 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), bytes.size()), bytes);
}

TEST(InputImageTest, UnreadableInputsNameTheirFault) {
    TempFolder folder;
    InputImage image;
    EXPECT_STREQ(image.load(folder.file("missing.elf")), "cannot open input file");
    EXPECT_STREQ(image.load(folder.path().string()), "error reading input file");
    EXPECT_EQ(image.size(), 0u);
}

} // namespace
