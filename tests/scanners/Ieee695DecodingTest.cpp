/*
 * Runs the number and name decoders over the same bytes from a paged file and from memory, and
 * expects both sources to give equal results and stop at equal offsets. Sources builds the pair
 * around one set of tables. The offset after a read matters as much as the value, because the next
 * record is read from there. Only reads past the end differ: each source fails with its own
 * message.
 */
#include "Decoding.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ieee695;

// The same bytes through each byte source.
struct Sources {
    explicit Sources(const std::string& bytes) {
        tables.set_printer([](std::string_view) {});
        // The bytes are written into the paged input, which leaves its position behind them; the
        // seek goes back to the start so that the paged source begins at offset 0 like the memory
        // source.
        tables.input.transfer(1, const_cast<char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 0);
        tables.input.seek(0, 0);
        all.push_back(std::make_unique<PagedSource>(tables, "IN.ABS"));
        all.push_back(
            std::make_unique<MemorySource>(tables, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    }
    // Declared before the sources, which are built with a reference to it, so it is constructed
    // first and destroyed last.
    fst::FstTables tables;
    std::vector<std::unique_ptr<ByteSource>> all;
};

TEST(Ieee695DecodingTest, Numbers) {
    struct {
        std::string bytes;
        bool present;
        uint32_t value;
        uint32_t next; // where the read leaves the source
    } cases[] = {
        {"\x05", true, 5, 1},
        {"\x7F", true, 0x7F, 1},
        {std::string("\x80\x05", 2), false, 99, 1},
        {"\x81\xFF", true, 0xFF, 2},
        {std::string("\x82\x01\x00", 3), true, 0x100, 3},
        {"\x83\x12\x34\x56", true, 0x123456, 4},
        {std::string("\x84\x80\x00\x00\x20", 5), true, 0x80000020, 5},
        {"\x84\xFF\xFF\xFF\xFF", true, 0xFFFFFFFF, 5},
        {"\xE2", false, 99, 0},
    };
    for (const auto& c : cases) {
        Sources s(c.bytes);
        for (auto& in : s.all) {
            // The value 99 shows whether an absent number leaves the caller's variable alone. The
            // byte 0x80 is an absent number and is consumed; 0xE2 is no number at all and stays
            // unread for the record reader.
            uint32_t value = 99;
            EXPECT_EQ(ieee_number(*in, s.tables, value), c.present) << int(uint8_t(c.bytes[0]));
            EXPECT_EQ(value, c.value) << int(uint8_t(c.bytes[0]));
            EXPECT_EQ(in->offset(), c.next) << int(uint8_t(c.bytes[0]));
        }
    }
    for (int first = 0x85; first <= 0x88; ++first) {
        // Eight value bytes follow, enough for any of these widths, so the failure comes from the
        // width and not from the end of the data.
        Sources s(std::string(1, char(first)) + std::string(8, '\1'));
        for (auto& in : s.all) {
            uint32_t value = 0;
            EXPECT_THROW(
                {
                    try {
                        ieee_number(*in, s.tables, value);
                    } catch (const fst::FstFatal& f) {
                        EXPECT_STREQ(f.what(), "Numbers longer than 32 bits are not supported\n");
                        // Thrown again so that EXPECT_THROW sees it after the text has been
                        // compared.
                        throw;
                    }
                },
                fst::FstFatal);
        }
    }
}

TEST(Ieee695DecodingTest, NamesAreCutAndTheRestSkipped) {
    struct {
        std::string bytes;
        size_t size, result;
        std::string name;
        uint32_t next;
    } cases[] = {
        {std::string(1, char(40)) + std::string(40, 'n') + "\x01", 33, 33, std::string(32, 'n'), 41},
        {std::string(1, char(40)) + std::string(40, 'm'), 32, 32, std::string(31, 'm'), 41},
        {"\x04main", 32, 4, "main", 5},
        {"\x04main", 5, 4, "main", 5},
        {std::string("\x00\x01", 2), 32, 0, "", 1},
        {"\x80", 32, 0, "", 0},
    };
    for (const auto& c : cases) {
        Sources s(c.bytes);
        for (auto& in : s.all) {
            // Filled with 'x' so that a missing terminator shows. A result equal to the buffer
            // size means the name was cut: 40 letters into 33 bytes keep 32 and return 33, and the
            // offset still moves to 41.
            std::vector<char> buffer(c.size, 'x');
            EXPECT_EQ(ieee_name(*in, buffer.data(), c.size), c.result) << c.name;
            EXPECT_EQ(std::string(buffer.data()), c.name);
            EXPECT_EQ(in->offset(), c.next) << c.name;
        }
    }
}

TEST(Ieee695DecodingTest, ReadsPastTheEndStopWithTheSourcesMessage) {
    Sources s(std::string("\x00\x00\x83\x01", 4));
    const char* messages[] = {"Error reading PLC IEEE-695 file IN.ABS\n", "Unexpected record at 2\n"};
    for (size_t k = 0; k < s.all.size(); ++k) {
        ByteSource& in = *s.all[k];
        // The lead byte 0x83 asks for three value bytes and one is left. The record is marked at
        // 2, which is the position the memory source reports, while the paged source names the
        // file.
        in.seek(2);
        in.begin_record();
        uint32_t value = 0;
        try {
            ieee_number(in, s.tables, value);
            ADD_FAILURE() << "a number cut short was read";
        } catch (const fst::FstFatal& f) {
            EXPECT_STREQ(f.what(), messages[k]);
        }
        char name[8];
        in.seek(4);
        EXPECT_THROW(ieee_name(in, name, sizeof name), fst::FstFatal) << "nothing left";
    }
}

} // namespace
