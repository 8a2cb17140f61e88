/*
 * Keeps typed settings as text in an INI profile. Writers format their value and pass it to
 * writeString; readers fetch the text with readString and then parse it. Both sides get section
 * and entry name from place, so a value written in a scope other than 0 is looked for under
 * whatever section is current at the time of the read. A reader that returns false leaves the
 * caller's variable or buffer as it was, so a default can be set beforehand.
 */
#include "core/KivConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::string_view skipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return text.substr(i);
}

// "%d": blanks, a sign, digits; what follows the digits is ignored. False when no number begins there.
bool parseInt(std::string_view text, std::int32_t& value) {
    // from_chars accepts neither leading blanks nor a "+", so both are removed first. A number out
    // of range is an error, not a clipped value.
    text = skipBlanks(text);
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    std::int32_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc{})
        return false;
    value = parsed;
    return true;
}

// Unlike strtoul this refuses a minus sign, so "-1" fails instead of wrapping round.
bool parseUnsigned(std::string_view text, std::uint32_t& value, int base) {
    text = skipBlanks(text);
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    // from_chars does not know the "0x" prefix: "0x1F" must become "1F" to give 31. A bare "0x" is
    // left alone and reads as 0.
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    std::uint32_t parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (error != std::errc{})
        return false;
    value = parsed;
    return true;
}

// atoi without its undefined overflow: digits beyond the range of long saturate.
long numberLike(const std::string& word) {
    // A word without leading digits gives 0 and "12x" gives 12, so no word is rejected here.
    return std::strtol(word.c_str(), nullptr, 10);
}

} // namespace

// currentSection_ is copied from baseSection_, which relies on baseSection_ being declared first
// in the class.
KivConfig::KivConfig(std::string_view serverName, const char* baseSection, platform::Profile& profile)
    : KivServer(serverName),
      baseSection_(baseSection != nullptr && *baseSection != '\0' ? baseSection : "GLOBAL"),
      currentSection_(baseSection_), profile_(profile) {}

KivConfig::~KivConfig() {
    // Called here because the section names are already destroyed when the base class destructor
    // runs.
    shutdown();
}

void KivConfig::setSection(const char* name) {
    currentSection_ = name != nullptr ? name : baseSection_;
}

// With scope 1, current section "View2", object "Trace:Cursor 3" and key "Pos", the blank cuts the
// object to "Trace:Cursor", the colon gives section "TRACE-VIEW2", and the entry is "Cursor.Pos".
// An object without a colon uses the current section in its own spelling.
KivConfig::Place KivConfig::place(int scope, std::string_view object, std::string_view key) const {
    Place result;
    result.section = scope != 0 ? currentSection_ : baseSection_;
    if (std::size_t blank = object.find(' '); blank != std::string_view::npos && blank != 0)
        object = object.substr(0, blank);
    // Other non-zero scopes also use the current section, but there a colon stays part of the
    // entry name.
    if (scope == 1) {
        if (std::size_t colon = object.find(':'); colon != std::string_view::npos && colon != 0) {
            result.section = std::string(object.substr(0, colon));
            if (!currentSection_.empty() && currentSection_ != baseSection_)
                result.section += "-" + currentSection_;
            for (char& c : result.section)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            object = object.substr(colon + 1);
        }
    }
    result.entry = std::string(object) + "." + std::string(key);
    return result;
}

bool KivConfig::writeString(int scope, const char* object, const char* key, std::string_view text) {
    if (object == nullptr)
        return false;
    // Must come before place, whose string_view cannot be built from a null key. The typed writers
    // pass their key through here, so a null key deletes the section from them too.
    if (key == nullptr)
        return profile_.deleteSection(object);
    const Place at = place(scope, object, key);
    return profile_.writeString(at.section, at.entry, text);
}

bool KivConfig::readString(int scope, const char* object, const char* key, std::string& text) const {
    if (object == nullptr || key == nullptr)
        return false;
    const Place at = place(scope, object, key);
    std::string stored = profile_.getString(at.section, at.entry, "");
    // A missing entry and one stored empty look the same: writing an empty text makes later reads
    // return false.
    if (stored.empty())
        return false;
    text = std::move(stored);
    return true;
}

bool KivConfig::readStringBuf(int scope, const char* object, const char* key, char* buffer,
                              std::size_t length) const {
    std::string text;
    if (!readString(scope, object, key, text))
        return false;
    // The length includes the closing NUL: "Tabs" read into 4 bytes arrives as "Tab", still with
    // true. A null buffer only asks whether the value exists.
    if (buffer != nullptr && length > 0) {
        const std::size_t n = std::min(text.size(), length - 1);
        text.copy(buffer, n);
        buffer[n] = '\0';
    }
    return true;
}

bool KivConfig::writeInt(int scope, const char* object, const char* key, std::int32_t value) {
    return writeString(scope, object, key, std::to_string(value));
}

bool KivConfig::readInt(int scope, const char* object, const char* key, std::int32_t& value) const {
    std::string text;
    return readString(scope, object, key, text) && parseInt(text, value);
}

bool KivConfig::readCount(int scope, const char* object, const char* key, std::int32_t& value) const {
    std::int32_t count = 0;
    if (!readInt(scope, object, key, count))
        return false;
    // A stored 1000 in a section of 12 entries becomes 12; zero and negative counts pass through
    // unchanged. The result never exceeds the stored count, so the cast back cannot overflow.
    if (count > 0) {
        const std::size_t present = profile_.keyNames(place(scope, object, key).section).size();
        count = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), present));
    }
    value = count;
    return true;
}

bool KivConfig::writeUInt(int scope, const char* object, const char* key, std::uint32_t value) {
    return writeString(scope, object, key, std::to_string(value));
}

bool KivConfig::readUInt(int scope, const char* object, const char* key, std::uint32_t& value) const {
    std::string text;
    return readString(scope, object, key, text) && parseUnsigned(text, value, 10);
}

bool KivConfig::writeHex(int scope, const char* object, const char* key, std::uint32_t value) {
    char text[16];
    // Padded to eight digits without a prefix, so 31 is stored as "0000001F"; the cast matches the
    // "l" in the format.
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
    return writeString(scope, object, key, text);
}

bool KivConfig::readHex(int scope, const char* object, const char* key, std::uint32_t& value) const {
    std::string text;
    return readString(scope, object, key, text) && parseUnsigned(text, value, 16);
}

bool KivConfig::writeBytes(int scope, const char* object, const char* key, const std::uint8_t* bytes,
                           int count) {
    if (count < 0 || (count > 0 && bytes == nullptr))
        return false;
    // The count goes first so that readBytes can check it: the bytes 1 and 255 become "2 1 255",
    // and an empty list becomes "0".
    std::string text = std::to_string(count);
    for (int i = 0; i < count; ++i) {
        text += ' ';
        text += std::to_string(bytes[i]);
    }
    return writeString(scope, object, key, text);
}

bool KivConfig::readBytes(int scope, const char* object, const char* key, std::uint8_t* bytes,
                          int count) const {
    std::string text;
    if (!readString(scope, object, key, text))
        return false;
    // Blank-separated numbers, each read like atoi.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t begin = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > begin)
            words.push_back(text.substr(begin, i - begin));
    }
    // The stored count must equal the requested one exactly; a longer or shorter list is not
    // fitted to the buffer.
    if (words.empty() || numberLike(words[0]) != count)
        return false;
    // A list shorter than its count is damaged; the caller's buffer stays as it was.
    if (static_cast<int>(words.size()) - 1 < count)
        return false;
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(numberLike(words[i + 1]) & 0xFF);
    return true;
}
