/*
 * Checks a set of addresses, each with an attribute and a text, whose lookups first pass a filter
 * that several addresses can share a bit of. Setting attribute 0 removes an entry, and 0 is also
 * what a lookup returns for a miss, so a stored attribute is nonzero. The tests go from the filter
 * and single operations to a random comparison with std::map, and end with readers that search
 * while a writer changes the list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KivDrm/KivBreakList.h"

namespace {

TEST(KivBreakListTest, SharedFilterBitIsSearchedAndRefused) {
    KivBreakList list;
    // 0x1000 and 0x3000 share a filter bit, so the filter answers yes for both and the entries
    // themselves must refuse 0x3000. 0x1001 has a bit of its own, which is still clear.
    list.set(0x1000, 1, nullptr);
    EXPECT_TRUE(list.filterHas(0x3000));
    EXPECT_EQ(list.find(0x3000), 0u);
    EXPECT_FALSE(list.filterHas(0x1001));
    EXPECT_EQ(list.find(0x1001), 0u);
    char text[8] = "x";
    EXPECT_EQ(list.find(0x1000, text, sizeof text), 1u);
    EXPECT_STREQ(text, "") << "no text counts as empty";
}

TEST(KivBreakListTest, RemovingOneOfTwoKeepsTheOthersBit) {
    KivBreakList list;
    list.set(0x1000, 1, "a");
    list.set(0x3000, 2, "b");
    // The bit may go only with the last entry that uses it. If it were cleared here, the filter
    // would hide 0x3000 although it is still set.
    list.set(0x1000, 0, nullptr);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_TRUE(list.filterHas(0x3000));
    EXPECT_EQ(list.find(0x3000), 2u);
    EXPECT_EQ(list.find(0x1000), 0u);
    list.set(0x3000, 0, nullptr);
    EXPECT_FALSE(list.filterHas(0x3000));
    EXPECT_EQ(list.count(), 0u);
}

TEST(KivBreakListTest, SetReplaceAndRemove) {
    KivBreakList list;
    list.set(0x20, 1, "first");
    list.set(0x20, 5, "second");
    EXPECT_EQ(list.count(), 1u);
    char text[16] = {};
    EXPECT_EQ(list.find(0x20, text, sizeof text), 5u);
    EXPECT_STREQ(text, "second");
    list.set(0x40, 0, nullptr);
    list.set(0x2020, 0, nullptr); // shares the filter bit, has no entry
    EXPECT_EQ(list.count(), 1u);
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.find(0x20), 0u);
    EXPECT_FALSE(list.filterHas(0x20));
}

TEST(KivBreakListTest, FindNextWalksUpwards) {
    KivBreakList list;
    for (std::uint32_t address : {0x300u, 0x100u, 0x200u})
        list.set(address, address >> 8, ("bp" + std::to_string(address >> 8)).c_str());
    std::uint32_t address = 0;
    std::vector<std::uint32_t> walked;
    char text[8] = {};
    while (list.findNext(&address, text, sizeof text) != 0) {
        walked.push_back(address);
        EXPECT_EQ(std::string(text), "bp" + std::to_string(address >> 8));
        // findNext also accepts an entry at the start address itself, so without this step the
        // loop would return the same entry forever.
        ++address;
    }
    EXPECT_EQ(walked, (std::vector<std::uint32_t>{0x100, 0x200, 0x300}));
    EXPECT_EQ(address, 0x301u) << "past the last entry the address is left as it was";
    address = 0x200;
    EXPECT_EQ(list.findNext(&address), 2u);
    EXPECT_EQ(address, 0x200u);
    address = 0xFFFFFFFF;
    EXPECT_EQ(list.findNext(&address), 0u);
}

TEST(KivBreakListTest, TextIsCutToTheCallersBuffer) {
    KivBreakList list;
    const std::string longText(300, 'c');
    list.set(0x10, 1, longText.c_str());
    // One byte longer than the size passed below: seven characters and the terminator fill bytes 0
    // to 7, and the x in byte 8 shows a write past the limit.
    char text[9];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(list.find(0x10, text, 8), 1u);
    EXPECT_STREQ(text, "ccccccc");
    EXPECT_EQ(text[8], 'x');
    std::uint32_t address = 0;
    EXPECT_EQ(list.findNext(&address, text, 1), 1u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(list.find(0x10, text, 0), 1u) << "size 0 copies nothing";
}

// Random sets, replaces and removes against a map, with ascending and random lookups in between, so
// that the search hint is left at every kind of place.
TEST(KivBreakListTest, MatchesAReferenceSet) {
    std::mt19937 random(108);
    KivBreakList list;
    std::map<std::uint32_t, std::uint32_t> reference;
    for (int step = 0; step < 4000; ++step) {
        // That gives 64 * 4 = 256 possible addresses, few enough for 4000 steps to hit existing
        // entries often. About a third of the steps remove.
        const std::uint32_t address = (random() % 64) * 0x800 + random() % 4; // many shared filter bits
        const std::uint32_t attribute = random() % 3;
        list.set(address, attribute, nullptr);
        if (attribute != 0)
            reference[address] = attribute;
        else
            reference.erase(address);
        ASSERT_EQ(list.count(), reference.size());
        const std::uint32_t probe = (random() % 64) * 0x800 + random() % 4;
        auto found = reference.find(probe);
        ASSERT_EQ(list.find(probe), found == reference.end() ? 0u : found->second);
        std::uint32_t next = probe;
        // lower_bound matches findNext in including the probe itself. On a miss the address must
        // come back unchanged.
        auto above = reference.lower_bound(probe);
        ASSERT_EQ(list.findNext(&next), above == reference.end() ? 0u : above->second);
        ASSERT_EQ(next, above == reference.end() ? probe : above->first);
    }
}

// Several readers and one writer: entries that stay are always found as they are, entries that come
// and go are found with their one attribute or not at all, and nothing else is ever found.
TEST(KivBreakListTest, ConcurrentReadersSeeOnlyWhatIsThere) {
    KivBreakList list;
    std::vector<std::uint32_t> staying;
    for (std::uint32_t i = 0; i < 200; ++i) {
        staying.push_back(i * 0x2000 + 0x10); // one filter bit for all of them
        list.set(staying.back(), 7, "stay");
    }
    auto flickering = [](std::uint32_t i) { return i * 0x2000 + 0x1010; }; // shares the bit too
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            std::mt19937 random(r);
            char text[8];
            while (!done.load()) {
                const std::uint32_t i = random() % 200;
                if (list.find(staying[i], text, sizeof text) != 7 || std::strcmp(text, "stay") != 0)
                    wrong.fetch_add(1);
                const std::uint32_t attribute = list.find(flickering(i));
                if (attribute != 0 && attribute != 9)
                    wrong.fetch_add(1);
                if (list.find(staying[i] + 1) != 0)
                    wrong.fetch_add(1);
                std::uint32_t next = staying[i] + 1;
                const std::uint32_t nextAttribute = list.findNext(&next);
                // Three answers are right for a search from just above entry i. For i = 0 it
                // starts at 0x11 and gives 0x1010 with 9 while that is set, otherwise 0x2010 with
                // 7. Nothing may follow only for the last entry, 199, whose flickering partner the
                // writer does not touch because 199 is no multiple of 7.
                if (!((nextAttribute == 9 && next == flickering(i)) ||
                      (nextAttribute == 7 && i + 1 < 200 && next == staying[i + 1]) ||
                      (nextAttribute == 0 && i + 1 == 200 && next == staying[i] + 1)))
                    wrong.fetch_add(1);
            }
        });
    // Even rounds set and odd rounds remove. Round 299 is the last and removes, so exactly the 200
    // staying entries are left for the final count.
    for (int round = 0; round < 300; ++round)
        for (std::uint32_t i = 0; i < 200; i += 7)
            list.set(flickering(i), round % 2 == 0 ? 9 : 0, nullptr);
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(list.count(), 200u);
}

} // namespace
