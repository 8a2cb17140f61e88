/*
 * Exercises the in-memory object reader and the BinaryFile it is loaded from, at the edges of
 * their ranges. Loading rounds the buffer up to whole kilobytes while the file's true length is
 * kept separately. After that the reader is written, sought and read like a file, with short reads
 * at the end.
 */
#include "Filverto/ConverterErrors.h"
#include "Filverto/OxfReader.h"

#include "FilvertoTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ObjFileReaderTest, LoadedFileGrowsInKilobytesAndReadsLikeAFile) {
    WorkFolder dir;
    for (std::size_t length : {std::size_t(1024), std::size_t(1025)}) {
        writeText(dir.file("f"), std::string(length, 'x'));
        BinaryFile file;
        ASSERT_TRUE(file.open(dir.file("f"), BinaryFile::Read));
        OxfReader reader;
        reader.loadFrom(file);
        EXPECT_EQ(reader.length(), length);
        EXPECT_EQ(reader.size(), length == 1024 ? 1024u : 2048u);
        EXPECT_TRUE(reader.atEnd());
        for (std::uint64_t i = length; i < reader.size(); ++i)
            ASSERT_EQ(reader.data()[i], 0) << i;
    }

    OxfReader reader;
    EXPECT_EQ(reader.size(), 0u);
    reader.writeDword(0x44332211);
    // One byte is left here, 0x44, the highest of the little-endian dword. The word read therefore
    // returns 1 and replaces just the low byte of 0xAAAA, giving 0xAA44.
    reader.seek(-1, SEEK_END);
    std::uint16_t word = 0xAAAA;
    EXPECT_EQ(reader.readWord(&word), 1u);
    EXPECT_EQ(word, 0xAA44);
    std::uint8_t byte = 7;
    EXPECT_EQ(reader.read(&byte, 0), 0u);
    EXPECT_EQ(reader.position(), 4u);
    // Seeking beyond the end is accepted, but atEnd does not hold there and a read delivers
    // nothing.
    reader.seek(10, SEEK_END);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readByte(&byte), 0u);
    EXPECT_THROW(reader.seek(-1, SEEK_SET), FileError);

    // Both are static, and constructing a reader resets them.
    ObjScanner::testLevel = 3;
    ObjScanner::quiet = 1;
    OxfReader fresh;
    EXPECT_EQ(ObjScanner::testLevel, 0);
    EXPECT_EQ(ObjScanner::quiet, 0);
}

TEST(ObjFileReaderTest, BinaryFileIgnoresEmptyTransfersAndNamesItsFailures) {
    WorkFolder dir;
    BinaryFile file;
    int cause = 0, systemError = 0;
    EXPECT_FALSE(file.open(dir.file("none"), BinaryFile::Read, &cause, &systemError));
    EXPECT_EQ(cause, FileErrorNotFound);
    EXPECT_FALSE(file.open(dir.path, BinaryFile::Read, &cause, &systemError));
    ASSERT_TRUE(file.open(dir.file("w"), BinaryFile::Write));
    file.write("x", 0);
    file.writeWord(0x0201);
    std::uint8_t byte = 9;
    EXPECT_EQ(file.read(&byte, 0), 0u);
    EXPECT_EQ(file.length(), 2u);
    file.close();
    EXPECT_EQ(readText(dir.file("w")), std::string("\x01\x02"));
}

} // namespace
