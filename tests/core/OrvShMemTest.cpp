/*
 * Checks the named shared memory block: one side creates it with a size, others open it by name,
 * and a mutex guards the data. The creator starts out holding that mutex, so it can fill the block
 * before its first Unlock lets a reader in.
 */
#include "core/OrvShMem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// The process id keeps parallel test runs from meeting in one block.
std::string blockName(const char* base) {
    return std::string(base) + std::to_string(::getpid());
}

} // namespace

TEST(OrvShMemTest, CreatedBlockIsLockedAndCarriesItsSize) {
    std::string name = blockName("Cfg");
    // Size -1 only opens an existing block, so it fails before the creator has run.
    EXPECT_EQ(OrvShMem::Open(name.c_str(), -1), nullptr);

    OrvShMem* creator = OrvShMem::Open(name.c_str(), 2048);
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(OrvShMem::Size(creator), 2048);
    EXPECT_EQ(OrvShMem::Open(name.c_str(), 16), nullptr); // a second creator is refused

    OrvShMem* reader = OrvShMem::Open(name.c_str(), -1);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(OrvShMem::Size(reader), 2048);

    // The creator owns the mutex until it unlocks once: another thread cannot take it.
    void* fromThread = reinterpret_cast<void*>(1);
    std::thread([&] { fromThread = OrvShMem::Lock(reader, 0); }).join();
    EXPECT_EQ(fromThread, nullptr);

    std::strcpy(static_cast<char*>(OrvShMem::Data(creator)), "signal:go");
    OrvShMem::Unlock(creator);

    std::thread([&] {
        fromThread = OrvShMem::Lock(reader, 1000);
        if (fromThread)
            OrvShMem::Unlock(reader);
    }).join();
    ASSERT_NE(fromThread, nullptr);
    EXPECT_STREQ(static_cast<char*>(fromThread), "signal:go");

    OrvShMem::Close(reader);
    OrvShMem::Close(creator);
    OrvShMem::Close(nullptr);
    EXPECT_EQ(OrvShMem::Open(name.c_str(), -1), nullptr);
    EXPECT_EQ(OrvShMem::Data(nullptr), nullptr);
    EXPECT_EQ(OrvShMem::Size(nullptr), 0);
}

TEST(OrvShMemTest, ASizeWordLargerThanTheMappingIsRefused) {
    std::string name = blockName("Bad");
    OrvShMem* creator = OrvShMem::Open(name.c_str(), 8);
    ASSERT_NE(creator, nullptr);
    // The size is stored in the 4 bytes before the data; FF FF turns the 8 into 65535.
    unsigned char* word = static_cast<unsigned char*>(OrvShMem::Data(creator)) - 4;
    word[0] = 0xff;
    word[1] = 0xff;
    EXPECT_EQ(OrvShMem::Open(name.c_str(), -1), nullptr);
    OrvShMem::Close(creator);
}

TEST(OrvShMemTest, NoNameMeansTheDefaultBlock) {
    OrvShMem* creator = OrvShMem::Open(nullptr, 4);
    if (!creator)
        GTEST_SKIP() << "another test process holds the default block";
    // Size 0 also opens the existing block.
    OrvShMem* reader = OrvShMem::Open("OrvShMem", 0);
    EXPECT_NE(reader, nullptr);
    OrvShMem::Close(reader);
    OrvShMem::Close(creator);
}
