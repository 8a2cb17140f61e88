#include "InputImage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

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
            image.data()[0] = 'z';
        image.clear();
        EXPECT_EQ(image.size(), 0u);

        std::ifstream again(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes) << size;
    }
}

TEST(InputImageTest, UnreadableInputsNameTheirFault) {
    TempFolder folder;
    InputImage image;
    EXPECT_STREQ(image.load(folder.file("missing.elf")), "cannot open input file");
    EXPECT_STREQ(image.load(folder.path().string()), "error reading input file");
    EXPECT_EQ(image.size(), 0u);
}

} // namespace
