/*
 * Reads a JTAG chain description, either from a text file or from a string that starts with an
 * exclamation mark, into a table of devices with their IR lengths plus a list of named properties.
 * Both paths split text with TxtScan, look types up through irLengthOf, store through addDevice
 * and hand property text to readProperty. The table has a fixed size and count tells how much of
 * it is in use, so the lookup and edit methods check indexes against count, not the table size.
 * Loading reports failure through a message and success through a null pointer.
 */
#include "JtagChainFile.h"

#include "core/TxtScan.h"
#include "platform/Paths.h"
#include "platform/TextLines.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>

namespace {

// These literals are what load returns on failure; they live as long as the program, so a caller
// may keep the pointer and must not free it.
constexpr const char* CannotOpen = "Cannot open JTAG configuration file.";
constexpr const char* NameExpected = "Device name expected";
constexpr const char* TypeExpected = "Device type expected";
constexpr const char* UnknownType = "Unknown device type";
constexpr const char* ExtraText = "Extra text after device type";
constexpr const char* NoDevices = "No devices defined";
constexpr const char* LineTooLong = "Line longer than 65535 characters";

// A line is read whole up to this many characters (blanks and comments make long lines); beyond, it is
// no chain file.
constexpr size_t MaxLine = 65535;
// What the properties of one file may hold together: a chain's title and initialisation commands, not
// a file's worth of comments read into memory.
constexpr size_t MaxPropertyBytes = 64 * 1024;
// Counts distinct names: a further value for a name already present is still joined on when 64
// names exist, as long as the byte bound allows it.
constexpr size_t MaxProperties = 64;

// A longer type word is cut to this length, not refused, before it is looked up.
constexpr size_t MaxTypeWord = 49;

// A pattern that occurs inside another one stands after it, so that every row can be chosen.
constexpr JtagDeviceType AllTypes[] = {
    {"ARM7", 4},       {"ARM9", 4},      {"ARM11", 5},      {"OMAP", 4},       {"ETB", 4},
    {"PXA25", 5},      {"PXA27", 7},     {"PXA3", 11},      {"CORTEX", 4},     {"FA526", 4},
    {"FA626", 4},      {"SHEEVAPJ1", 4}, {"88F111", 4},     {"TMS320VC3", 8},  {"TMS320C27", 38},
    {"TMS320C28", 38}, {"TMS320C2", 8},  {"TMS320C670", 8}, {"TMS320C620", 8}, {"TMS320C67", 46},
    {"TMS320C62", 46}, {"TMS320C6", 38}, {"TMS320C54", 8},  {"TMS320C55", 38}, {"C166SV1M", 8},
    {"C166SV1", 2},    {"C166SV2", 8},   {"C166CBC", 8}};

// The same rows as above except PXA3, so a type such as PXA320 gets 11 from the full table and
// counts as unknown with this one.
constexpr JtagDeviceType ModuleTypes[] = {
    {"ARM7", 4},      {"ARM9", 4},       {"ARM11", 5},      {"OMAP", 4},       {"ETB", 4},
    {"PXA25", 5},     {"PXA27", 7},      {"CORTEX", 4},     {"FA526", 4},      {"FA626", 4},
    {"SHEEVAPJ1", 4}, {"88F111", 4},     {"TMS320VC3", 8},  {"TMS320C27", 38}, {"TMS320C28", 38},
    {"TMS320C2", 8},  {"TMS320C670", 8}, {"TMS320C620", 8}, {"TMS320C67", 46}, {"TMS320C62", 46},
    {"TMS320C6", 38}, {"TMS320C54", 8},  {"TMS320C55", 38}, {"C166SV1M", 8},   {"C166SV1", 2},
    {"C166SV2", 8},   {"C166CBC", 8}};

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool isWord(int32_t kind) {
    return kind == TxtIdent || kind == TxtString;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Whether decimal digits stand for at most 2147483647, whatever their count.
bool fitsIrLength(std::string_view digits) {
    // Leading zeros are dropped first, so that the test on the digit count sees only digits that
    // matter. Ten digits at most then fit the 64-bit sum without overflow. Text of zeros alone
    // passes here and is refused later by loadInline, which wants a length above 0.
    size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos)
        return true;
    digits.remove_prefix(first);
    if (digits.size() > 10)
        return false;
    int64_t value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value <= INT32_MAX;
}

} // namespace

std::span<const JtagDeviceType> JtagChainFile::mainProgramTypes() {
    return AllTypes;
}
std::span<const JtagDeviceType> JtagChainFile::configModuleTypes() {
    return ModuleTypes;
}

// A negative limit becomes 0, a table that holds nothing. The table is sized from limit, not from
// the parameter, so limit must stay declared before devices in the class, as members are
// initialised in that order.
JtagChainFile::JtagChainFile(std::span<const JtagDeviceType> types, int deviceLimit)
    : typeTable(types), limit(std::max(deviceLimit, 0)), devices(static_cast<size_t>(limit)) {}

// Expects upper case text and returns -1 for an unknown type. Patterns match anywhere in the word
// and the first row wins: TMS320C6701 meets TMS320C670 and gives 8 before the shorter TMS320C67
// could give 46.
int32_t JtagChainFile::irLengthOf(std::string_view upperType) const {
    size_t bypass = upperType.find("BYPASS");
    // BYPASS is tested ahead of the table and carries its own length in hexadecimal: BYPASS1A
    // gives 26, while BYPASS with no hex digit behind it gives 1.
    if (bypass != std::string_view::npos) {
        size_t p = bypass + 6;
        if (p >= upperType.size() || hexDigit(upperType[p]) < 0)
            return 1;
        // A number too large for the field saturates rather than wrapping into a small or negative length.
        int64_t value = 0;
        for (; p < upperType.size() && hexDigit(upperType[p]) >= 0; ++p)
            value = std::min<int64_t>(value * 16 + hexDigit(upperType[p]), INT32_MAX);
        return static_cast<int32_t>(value);
    }
    for (const JtagDeviceType& row : typeTable)
        if (upperType.find(row.pattern) != std::string_view::npos)
            return row.irLength;
    return -1;
}

const char* JtagChainFile::load(const char* source) {
    count = 0;
    leftOut = 0;
    if (source && source[0] == '!')
        return loadInline(source + 1);
    return loadFile(source ? source : "");
}

std::string JtagChainFile::leftOutText() const {
    if (leftOut == 0)
        return {};
    return std::to_string(leftOut) + (leftOut == 1 ? " device" : " devices") +
           " of the file left out: the chain holds at most " + std::to_string(limit) + ".";
}

// Takes the device only while there is room; false means it was not stored, and the callers then
// count it in leftOut. On return, full tells whether the table has no free entry left.
bool JtagChainFile::addDevice(JtagChainDevice device, bool& full) {
    if (count >= limit) {
        full = true;
        return false;
    }
    devices[static_cast<size_t>(count++)] = std::move(device);
    full = count >= limit;
    return true;
}

const char* JtagChainFile::loadFile(const char* path) {
    std::optional<std::string> found = platform::findExisting(path);
    std::ifstream in;
    // Only a file: a folder reads as a file without devices, a FIFO blocks the window that asked for
    // ever, and a device feeds it without end.
    if (!found || !platform::openFileForReading(in, *found, std::ios::binary))
        return CannotOpen;
    std::string line;
    size_t length = 0;
    while (platform::readBoundedLine(in, MaxLine, line, length)) {
        // Past a full table the rest is only counted, as the chain read stops there.
        const bool counting = count >= limit;
        // A line cut at the limit would read as another device than the one written.
        const char* error = length > MaxLine ? LineTooLong : readLine(line);
        if (error != nullptr && !counting)
            return error;
    }
    return count > 0 ? nullptr : NoDevices;
}

// Handles one line of the form name, type, optional description, with an optional plus sign in
// front and an optional comment behind. Returns null both for a stored device and for a line that
// holds none, so loadFile checks count at the end to tell an empty chain.
const char* JtagChainFile::readLine(const std::string& line) {
    TxtScan scan(line.c_str(), static_cast<int32_t>(line.size()));
    int32_t kind = scan.GetToken();
    if (kind == TxtEnd)
        return nullptr;
    if (kind == TxtChar && scan.text[0] == ';') {
        // A comment line can carry a property. The result is ignored because nothing else on such
        // a line is read.
        readProperty(std::string_view(scan.pos, static_cast<size_t>(scan.end - scan.pos)));
        return nullptr;
    }
    bool sharesTap = false;
    if (kind == TxtChar && scan.text[0] == '+') {
        sharesTap = true;
        kind = scan.GetToken();
    }
    if (!isWord(kind))
        return NameExpected;
    JtagChainDevice device;
    device.name = scan.text;
    if (!isWord(scan.GetToken()))
        return TypeExpected;
    std::string word(scan.text);
    // The cut comes before the split at the comma, so type and options share the 49 characters:
    // with the comma at index 5, at most 43 characters of options remain.
    if (word.size() > MaxTypeWord)
        word.resize(MaxTypeWord);
    size_t comma = word.find(',');
    if (comma != std::string::npos) {
        device.options = word.substr(comma + 1);
        word.resize(comma);
    }
    device.type = upper(word);
    device.irLength = irLengthOf(device.type);
    if (device.irLength < 0)
        return UnknownType;
    kind = scan.GetToken();
    if (isWord(kind)) {
        device.description = scan.text;
        kind = scan.GetToken();
    }
    if (kind != TxtEnd && !(kind == TxtChar && scan.text[0] == ';'))
        return ExtraText;
    // Done after the type check, so a device marked with a plus sign still needs a known type; its
    // length of 0 then adds nothing to a sum over the chain.
    if (sharesTap)
        device.irLength = 0;
    // The rest of a chain too long for the table is read on, so that the caller can say how much of it
    // was left out.
    bool full = false;
    if (!addDevice(std::move(device), full))
        ++leftOut;
    return nullptr;
}

// Reads a list of types or decimal IR lengths, with properties allowed in between. Unlike a file
// line, an entry has no separate name: the word serves as both name and type, and a comma in it is
// not split off as options.
const char* JtagChainFile::loadInline(const char* text) {
    std::string_view rest(text);
    TxtScan scan;
    scan.Init(rest.data(), static_cast<int32_t>(rest.size()));
    bool full = false;
    bool failed = false;
    while (!failed) {
        int32_t kind = scan.GetToken();
        if (kind == TxtEnd)
            break;
        JtagChainDevice device;
        if (kind == TxtDecimal) {
            // The tokeniser keeps the low bits of a longer number; an IR length is at most what a file's
            // BYPASS type can give.
            if (!fitsIrLength(scan.text)) {
                failed = true;
                break;
            }
            device.name = scan.text;
            device.irLength = scan.value.number;
            char hex[16];
            // The type is written in hexadecimal because irLengthOf reads it that way: the entry
            // 10 is stored as BYPASSA, which gives 10 again. Eight digits at most fit the buffer
            // easily.
            std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(device.irLength));
            device.type = std::string("BYPASS") + hex;
        } else if (isWord(kind)) {
            device.name = scan.text;
            device.type = upper(std::string_view(scan.text).substr(0, MaxTypeWord));
            device.irLength = irLengthOf(device.type);
        } else if (kind == TxtChar && scan.text[0] == '@') {
            // Starts at the token itself, not behind it, because readProperty wants to see both
            // leading at signs. If it returns 0 the scanner has not been moved, so a lone at sign
            // is just skipped.
            std::string_view from(scan.tokenStart, static_cast<size_t>(scan.end - scan.tokenStart));
            size_t used = readProperty(from);
            if (used > 0) {
                // Tokens go on behind the property's value.
                std::string_view after = from.substr(used);
                scan.Init(after.data(), static_cast<int32_t>(after.size()));
            }
            continue;
        } else {
            failed = true;
            break;
        }
        // Catches the -1 of an unknown type as well as a zero length, written as 0 or as BYPASS0.
        if (device.irLength <= 0) {
            failed = true;
            break;
        }
        if (!addDevice(std::move(device), full))
            ++leftOut;
    }
    // The list is all or nothing: one bad entry empties the table, including the devices read
    // before it.
    if (failed || count == 0) {
        count = 0;
        return NoDevices;
    }
    return nullptr;
}

// Returns how many characters were used up to the end of the value, or 0 if the text is no
// property; a real one ends at 5 or later, so 0 is unambiguous. For "@@Title@@: My board" the name
// becomes TITLE, the value runs from 11 to 19 and 19 is returned.
size_t JtagChainFile::readProperty(std::string_view text) {
    if (text.substr(0, 2) != "@@")
        return 0;
    size_t close = text.find("@@:", 2);
    if (close == std::string_view::npos)
        return 0;
    std::string name = upper(text.substr(2, close - 2));
    size_t start = close + 3;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    size_t stop = text.find_first_of("@;\r\n", start);
    if (stop == std::string_view::npos)
        stop = text.size();
    std::string_view value = text.substr(start, stop - start);

    bool jtagInit = name == "JTAGINIT";
    // Repeated values of one name are merged into a single string. Values A and B become "*A|B"
    // for JTAGINIT, and two lines for other names.
    const char* opener = jtagInit ? "*" : "";
    const char* joiner = jtagInit ? "|" : "\n";
    auto entry = std::find_if(properties.rbegin(), properties.rend(),
                              [&](const auto& property) { return property.first == name; });
    // What does not fit the bound is read and left out, as a comment is.
    const size_t adds = name.size() + value.size() + 1;
    if (propertyBytes + adds > MaxPropertyBytes ||
        (entry == properties.rend() && properties.size() >= MaxProperties))
        return stop;
    propertyBytes += adds;
    // An empty stored value takes the opener instead of the joiner, so that an empty first value
    // leaves no line break in front of the second.
    if (entry != properties.rend())
        entry->second += std::string(entry->second.empty() ? opener : joiner).append(value);
    else
        properties.emplace_back(name, std::string(opener).append(value));
    return stop;
}

// Output pointers may be null for parts the caller does not want. On a bad index nothing is
// written.
bool JtagChainFile::getDevice(int index, std::string* name, std::string* description, std::string* type,
                              int32_t* irLength) const {
    const JtagChainDevice* d = device(index);
    if (!d)
        return false;
    if (name)
        *name = d->name;
    if (description)
        *description = d->description;
    if (type)
        *type = d->type;
    if (irLength)
        *irLength = d->irLength;
    return true;
}

// The pointer leads into the table itself, so after insertDevice, removeDevice or another load it
// may show a different device.
const JtagChainDevice* JtagChainFile::device(int index) const {
    if (index < 0 || index >= count)
        return nullptr;
    return &devices[static_cast<size_t>(index)];
}

// The name is matched without regard to case, as readProperty stores names in upper case. An
// unknown name gives the same empty string as a property without a value.
std::string JtagChainFile::getProperty(std::string_view name) const {
    std::string key = upper(name);
    for (const auto& [propertyName, value] : properties)
        if (propertyName == key)
            return value;
    return {};
}

bool JtagChainFile::getOptions(int index, std::string* options) const {
    const JtagChainDevice* d = device(index);
    if (!d)
        return false;
    if (options)
        *options = d->options;
    return true;
}

// Stores type and IR length as given, without a lookup in the type table or a change to upper
// case. The old options are dropped, and an empty name is refused.
bool JtagChainFile::setDevice(int index, std::string_view name, std::string_view description,
                              std::string_view type, int32_t irLength) {
    if (index < 0 || index >= count || name.empty())
        return false;
    JtagChainDevice& d = devices[static_cast<size_t>(index)];
    d.name = name;
    d.description = description;
    d.type = type;
    d.options.clear();
    d.irLength = irLength;
    return true;
}

int JtagChainFile::insertDevice(int position) {
    // One entry of the table stays free, as the editor expects of a full chain.
    if (count >= limit - 1)
        return -1;
    position = std::clamp(position, 0, count);
    // Moves from the back so that no entry is overwritten before it has been shifted. The check
    // above guarantees that the slot at count exists.
    std::move_backward(devices.begin() + position, devices.begin() + count, devices.begin() + count + 1);
    // The shifted-out entry holds moved-from strings of unspecified content, so it is replaced by
    // a blank device for the caller to fill through setDevice.
    devices[static_cast<size_t>(position)] = JtagChainDevice{};
    ++count;
    // May differ from the position asked for, since that was clamped to 0 through count; count
    // itself means appending.
    return position;
}

bool JtagChainFile::removeDevice(int index) {
    if (index < 0 || index >= count)
        return false;
    std::move(devices.begin() + index + 1, devices.begin() + count, devices.begin() + index);
    // Clears the entry that fell free at the end, which the shift left in a moved-from state.
    devices[static_cast<size_t>(--count)] = JtagChainDevice{};
    return true;
}

// Fills as many entries as fit and returns that number; a span shorter than the chain gets only
// its first lengths.
int JtagChainFile::getIrLengths(std::span<int32_t> lengths) const {
    int n = std::min(count, static_cast<int>(lengths.size()));
    for (int i = 0; i < n; ++i)
        lengths[static_cast<size_t>(i)] = devices[static_cast<size_t>(i)].irLength;
    return n;
}

// Compares without regard to case and returns the first match if a name occurs twice, or -1 if
// there is none.
int JtagChainFile::findDevice(std::string_view name) const {
    std::string key = upper(name);
    for (int i = 0; i < count; ++i)
        if (upper(devices[static_cast<size_t>(i)].name) == key)
            return i;
    return -1;
}
