#pragma once
// The setup file (".stp"): a binary archive of the hardware-event setup, numbers as unsigned 32-bit
// little-endian words and texts as archive strings (a 1-, 3- or 7-byte length prefix and one byte per
// character). Files come from anywhere, so every length is held against the bytes that are left.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct KivSetupConnection {
    std::string source;
    std::string sink;
    bool operator==(const KivSetupConnection&) const = default;
};

struct KivSetupRange {
    std::string low;
    std::string high;
    bool operator==(const KivSetupRange&) const = default;
};

// What one setup holds, in the order of the file.
struct KivSetupContent {
    // The range lists by index.
    enum List { AddressMatch1, AddressMatch2, AddressMatch3, DataMatch1, DataMatch2, DataMatch3, ListCount };

    std::string description;
    std::uint32_t counter1 = 0;
    std::uint32_t counter2 = 0;
    std::uint32_t traceCount = 0;
    std::uint32_t reserved = 0;
    std::uint32_t hiActive = 0;
    std::uint32_t risingEdge = 0;
    std::vector<KivSetupConnection> connections;
    std::vector<KivSetupRange> ranges[ListCount];

    // Every number 0, no ranges, and trace switched on when the CPU runs.
    static KivSetupContent defaultSetup();
    bool operator==(const KivSetupContent&) const = default;
};

class KivSetupArchiveWriter {
public:
    void putU32(std::uint32_t value);
    void putString(const std::string& text);
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

class KivSetupArchiveReader {
public:
    explicit KivSetupArchiveReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // False, with the error text set, when the archive ends early or a length runs past its end.
    bool getU32(std::uint32_t& value);
    bool getString(std::string& text);
    const std::string& error() const { return error_; }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    bool fail(const char* text);
    bool getLength(std::uint32_t& length, bool& wide);

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string error_;
};

std::vector<std::uint8_t> writeSetupArchive(const KivSetupContent& content);
// Reads a whole setup into content; false with the reason when the bytes are not one, content then
// holding what was read so far (the caller reads into a copy of its own).
bool readSetupArchive(std::span<const std::uint8_t> bytes, KivSetupContent& content, std::string& error);
