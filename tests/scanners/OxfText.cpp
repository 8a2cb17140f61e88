/*
 * Parses OXF text into records and comments, and runs the scanner library so that its output file
 * goes through the same parser. Field values stay as written; unquote and parseNumber decode them
 * when a caller asks.
 */
#include "OxfText.h"

#include "TempFolder.h"
#include "platform/Library.h"

#include <fstream>
#include <iterator>
#include <sstream>

// The pointers lead into records, so they hold only while this OxfFile lives and its records are
// unchanged.
std::vector<const OxfRecord*> OxfFile::all(const std::string& table) const {
    std::vector<const OxfRecord*> result;
    for (const OxfRecord& r : records)
        if (r.table == table)
            result.push_back(&r);
    return result;
}

// The first matching record wins. It must have a value field, since at throws without one.
std::string OxfFile::attrib(const std::string& name) const {
    for (const OxfRecord* r : all("Attrib"))
        if (r->fields.count("name") && unquote(r->fields.at("name")) == name)
            return unquote(r->fields.at("value"));
    return {};
}

bool OxfFile::hasComment(const std::string& part) const {
    for (const std::string& c : comments)
        if (c.find(part) != std::string::npos)
            return true;
    return false;
}

// Base 0 lets the prefix choose the radix: 0x1F gives 31, 010 gives 8. Text without a leading
// number throws.
uint32_t parseNumber(const std::string& text) {
    return static_cast<uint32_t>(std::stoul(text, nullptr, 0));
}

// Drops the first and last characters without checking that they are quotes, then decodes escapes:
// "a\x41" becomes aA.
std::string unquote(const std::string& text) {
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\' && text[i + 1] == 'x' && i + 4 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (text[i] == '\\' && i + 2 < text.size()) {
            // The bound above keeps the closing quote from being taken as the escaped character.
            // Characters other than n, r and t stand for themselves.
            char c = text[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Works line by line: with no current record a line is a header, otherwise it is a field, body
// bytes or the closing brace.
OxfFile parseOxf(const std::string& text) {
    OxfFile file;
    file.text = text;
    std::istringstream in(text);
    std::string line;
    OxfRecord* current = nullptr;
    bool inBody = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("//", 0) == 0) {
            file.comments.push_back(line.size() > 3 ? line.substr(3) : "");
            continue;
        }
        if (size_t indent = line.find_first_not_of(' ');
            indent != std::string::npos && line.compare(indent, 2, "//") == 0)
            continue; // the indented trace of a line program

        if (line.empty())
            continue;
        if (!current) {
            size_t dot = line.find('.');
            // stoi stops at the first non-digit, so text after the index is ignored.
            file.records.push_back({line.substr(0, dot), std::stoi(line.substr(dot + 1)), {}, {}});
            // This pointer stays valid because records grows only while current is null.
            current = &file.records.back();
            continue;
        }
        if (line == "}") {
            current = nullptr;
            continue;
        }
        if (inBody) {
            bool last = line.back() == ';';
            // For a lone semicolon find_last_of gives npos, and adding 1 wraps to 0, so hex is
            // empty. "0AFF"; yields the bytes 0A and FF.
            std::string hex = line.substr(0, line.find_last_of('"') + 1);
            for (size_t i = 1; i + 2 < hex.size(); i += 2)
                current->body.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            if (last || line == ";")
                inBody = false;
            continue;
        }
        size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        // Bytes are read from the following lines until one ends in a semicolon.
        if (name == "body") {
            current->fields[name] = value;
            inBody = true;
            continue;
        }
        if (!value.empty() && value.back() == ';')
            value.pop_back();
        current->fields[name] = value;
    }
    return file;
}

namespace {

using ConvertFn = const char* (*)(const char*, const char*, const char*, int);
using CheckFn = int (*)(const char*, const char*);
using SetOptionsFn = void (*)(const char*);

} // namespace

// loaded stays false when the library or either function is not found, which keeps that case apart
// from an error reported by Convert.
Conversion convertWithDwarvik(const std::string& inputs, int testLevel, const char* options) {
    Conversion result;
    platform::Library library;
    if (!library.open(std::string(KIV_BIN_DIR) + "/Dwarvik.so"))
        return result;
    auto convert = library.function<ConvertFn>("Convert");
    auto setOptions = library.function<SetOptionsFn>("SetOptions");
    if (!convert || !setOptions)
        return result;
    result.loaded = true;
    if (options)
        setOptions(options);
    TempFolder folder;
    std::string oxf = folder.file("out.oxf");
    const char* error = convert("elf", inputs.c_str(), oxf.c_str(), testLevel);
    result.error = error ? error : "";
    std::ifstream in(oxf, std::ios::binary);
    // If no output file was written, the stream yields nothing and the result has no records.
    result.oxf = parseOxf(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return result;
}

// Returns -1 when the library or Check is not found, otherwise what Check returns.
int checkWithDwarvik(const std::string& inputs) {
    platform::Library library;
    if (!library.open(std::string(KIV_BIN_DIR) + "/Dwarvik.so"))
        return -1;
    auto check = library.function<CheckFn>("Check");
    return check ? check("elf", inputs.c_str()) : -1;
}
