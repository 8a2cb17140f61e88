#pragma once
// The JTAG chain configuration text: one device a line (name, type, optional description) with named
// properties in comments, read from a ".cfg" file or given inline behind a "!". The main program and the
// configuration module read the same format but know different device types and hold a different
// number of devices, so both are parameters of the reader.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A type word containing the pattern (first row in table order wins) gets this IR length.
struct JtagDeviceType {
    const char* pattern;
    int32_t irLength;
};

struct JtagChainDevice {
    std::string name;
    std::string description;
    std::string type;     // upper case, without options
    std::string options;  // the text after the first "," of the type word, kept as written
    int32_t irLength = 0; // 0: shares the TAP of the device before it
};

class JtagChainFile {
public:
    // Every type the main program knows, and the configuration module's table, which lacks PXA3.
    static std::span<const JtagDeviceType> mainProgramTypes();
    static std::span<const JtagDeviceType> configModuleTypes();
    static constexpr int MainProgramLimit = 256;
    static constexpr int ConfigModuleLimit = 20;

    JtagChainFile(std::span<const JtagDeviceType> types, int deviceLimit);

    // Null on success, else one of the constant error texts. Properties read by earlier calls stay.
    const char* load(const char* source);
    bool loadOk(const char* source) { return load(source) == nullptr; }

    int getDeviceCount() const { return count; }
    // Devices the last load found beyond what the table holds, which it left out.
    int getLeftOut() const { return leftOut; }
    // "N devices of the file left out: the chain holds at most L." when some were; else empty.
    std::string leftOutText() const;
    // Each output may be null; false outside the devices read.
    bool getDevice(int index, std::string* name, std::string* description, std::string* type,
                   int32_t* irLength) const;
    const JtagChainDevice* device(int index) const;
    // The text after the first "," of the device's type word; false outside the devices read.
    bool getOptions(int index, std::string* options) const;
    // The value of the property of that name in any case, or an empty text.
    std::string getProperty(std::string_view name) const;

    // Editing. A device needs a name; setting one clears its options.
    bool setDevice(int index, std::string_view name, std::string_view description, std::string_view type,
                   int32_t irLength);
    // An empty entry at the position (clamped to the devices read); -1 when only one free entry is left.
    int insertDevice(int position);
    bool removeDevice(int index);
    // Copies the IR lengths of the devices, as many as fit, and returns how many it copied.
    int getIrLengths(std::span<int32_t> lengths) const;
    // The first device of that name in any case, or -1.
    int findDevice(std::string_view name) const;

    // The IR length of a type word in upper case: the hexadecimal number after "BYPASS" (1 without one),
    // else the table's first pattern found in the word; -1 for an unknown type.
    int32_t irLengthOf(std::string_view upperType) const;

private:
    std::span<const JtagDeviceType> typeTable;
    int limit;
    std::vector<JtagChainDevice> devices;
    int count = 0;
    int leftOut = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::size_t propertyBytes = 0;

    const char* loadFile(const char* path);
    const char* loadInline(const char* text);
    // Status of one line of a file: null to go on, or an error text. Devices beyond the table are counted.
    const char* readLine(const std::string& line);
    bool addDevice(JtagChainDevice device, bool& full);
    // Reads "@@name@@:value" at the start of the text; returns how much of the text the property used
    // (0 when it is none).
    size_t readProperty(std::string_view text);
};
