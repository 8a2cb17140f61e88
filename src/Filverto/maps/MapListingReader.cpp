/*
 * Finds the addresses of assembler source lines by matching a linker map, a locator map and one
 * listing per module. ReadLinkerMaps has to succeed first: it opens both maps and remembers where
 * the module list starts. ReadListingLines then gets the listing's path from the linker map and
 * passes numbered source lines to a small state machine. That machine follows the code segment,
 * asks the locator map for the address of a label, and reports later code lines through the
 * virtual addLine. Both maps stay open between modules, so each search rewinds its stream.
 */
#include "Filverto/maps/MapListingReader.h"

#include "Filverto/maps/TextLine.h"
#include "KivFiles/FilePaths.h"
#include "platform/UserFiles.h"

#include <cctype>
#include <cstdio>
#include <strings.h>
#include <vector>

namespace {

const char* const ModuleListPattern = "INPUT MODULES INCLUDED";

char at(const std::string& line, std::size_t column) {
    return column < line.size() ? line[column] : '\0';
}

// The end of a line counts as white space, as the line feed a line reader keeps does.
bool whiteAt(const std::string& line, std::size_t column) {
    return column >= line.size() || std::isspace(static_cast<unsigned char>(line[column]));
}

bool identifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Blanks, then an identifier or any other single character.
std::string nextListingToken(const std::string& text, std::size_t& position) {
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
        ++position;
    if (position >= text.size())
        return "";
    const std::size_t start = position;
    const char c = text[position];
    // "CS:CODE" comes out as "CS", ":" and "CODE" in three calls. A digit does not start an
    // identifier, so "12" comes out as "1" and then "2".
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        while (position < text.size() && identifierChar(text[position]))
            ++position;
    } else {
        ++position;
    }
    return text.substr(start, position - start);
}

bool sameWord(const std::string& a, const std::string& b) {
    // Empty words never match. Otherwise a line that has run out of tokens would equal a
    // codeSegment that no ASSUME has set yet.
    return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The text at a position begins with the word, and a word that is a name is not followed by more of one.
bool wordAt(const std::string& text, std::size_t position, const std::string& word) {
    if (text.size() < position + word.size() ||
        strncasecmp(text.c_str() + position, word.c_str(), word.size()) != 0)
        return false;
    // Keeps label "MAIN" from matching at "MAIN2".
    const bool name = !word.empty() && (std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_');
    return !name || !identifierChar(at(text, position + word.size()));
}

std::size_t skipBlanks(const std::string& text, std::size_t position) {
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
        ++position;
    return position;
}

std::string replaceExtension(std::string path, const char* from, const char* to) {
    // A path shorter than four characters is compared whole, which keeps the offset from going
    // below zero.
    const std::size_t at = path.size() >= 4 ? path.size() - 4 : 0;
    if (strcasecmp(path.c_str() + at, from) == 0)
        path.replace(at, 4, to);
    return path;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Only lines with a source line number in columns 20 to 29 and source text behind it take part: where
// the number begins, and where the text does.
bool sourceLineAt(const std::string& line, std::size_t& digits, std::size_t& text) {
    // Columns count from 0. The number is right-aligned: its last digit stands in column 29, with
    // white space or the line's end in column 30.
    if (!std::isdigit(static_cast<unsigned char>(at(line, 29))) || !whiteAt(line, 30))
        return false;
    digits = 29;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1])))
        --digits;
    // The number 125 fills columns 27 to 29, so digits is 27 and column 26 must be blank. Testing
    // digits against 20 first also keeps digits - 1 from wrapping.
    if (digits < 20 || !whiteAt(line, digits - 1))
        return false;
    // Source text starts at column 35 or later. Lines with no text, or with only a comment, are
    // refused.
    text = line.size() > 35 ? skipBlanks(line, 35) : line.size();
    return text < line.size() && line[text] != ';';
}

} // namespace

std::int32_t MapListingReader::addSourceFile(const std::string& path) {
    std::printf("File%d=|%s|\n", int(fileCounter_), path.c_str());
    return fileCounter_++;
}

bool MapListingReader::addLine(std::int32_t, std::int32_t source, std::int32_t line, std::uint32_t address) {
    std::printf("File=%d,Line=%d,Addr=0x%04lx:0x%04lx\n", int(source), int(line),
                (unsigned long)(address >> 16), (unsigned long)(address & 0xFFFF));
    return true;
}

bool MapListingReader::ReadLinkerMaps(const std::string& options) {
    const std::size_t option = options.find("-maps=");
    if (option == std::string::npos)
        return false;
    const std::size_t start = option + 6;
    const std::size_t end = options.find_first_of(" \t\r\n,", start);
    // The first name must end at a comma. A blank or the end of the options there means that the
    // second name is absent.
    if (end == std::string::npos || options[end] != ',') {
        std::printf("** ERROR: -maps option syntax error.\nUse -maps=LINKERMAP,LOCATORMAP (no spaces).\n");
        return false;
    }
    const std::string linkerName = options.substr(start, end - start);
    const std::size_t locatorEnd = options.find_first_of(" \t\r\n", end + 1);
    const std::string locatorName =
        options.substr(end + 1, locatorEnd == std::string::npos ? std::string::npos : locatorEnd - end - 1);

    // Only files: a FIFO would hold the converter until something wrote to it.
    if (!platform::openFileForReading(linkerMap_, hostFileName(linkerName))) {
        std::printf("** WARNING: Cannot open %s file.\n", linkerName.c_str());
        return false;
    }
    // On failure the linker map is closed again, because openListing takes an open linker map as
    // the sign that the reader is ready.
    if (locatorName.empty() || !platform::openFileForReading(locatorMap_, hostFileName(locatorName))) {
        std::printf("** WARNING: Cannot open %s file.\n", locatorName.c_str());
        linkerMap_.close();
        return false;
    }
    std::string line;
    while (readTextLine(linkerMap_, line))
        if (line.compare(0, std::string(ModuleListPattern).size(), ModuleListPattern) == 0) {
            // The position just after the heading line, where openListing starts its search for
            // each module.
            moduleList_ = linkerMap_.tellg();
            std::printf("** OK - LINKER  MAP FILE USED: %s\n", linkerName.c_str());
            std::printf("        LOCATOR MAP FILE USED: %s\n", locatorName.c_str());
            return true;
        }
    std::printf("** WARNING: File %s does not have %s pattern - all modules skipped.\n", linkerName.c_str(),
                ModuleListPattern);
    linkerMap_.close();
    locatorMap_.close();
    return false;
}

// Where a module's listing stands: its code segment, and how its counters move to located addresses.
struct MapListingReader::ListingWalk {
    // A reference, so the caller's string must outlive the walk.
    const std::string& module;
    std::int32_t moduleIndex;
    std::int32_t source;
    // 0: no code segment known. 1: its name is known, but the walk is outside it. 2: inside it,
    // with no located label yet. 3: a label's address is known and the next code line will fix the
    // relocation. 4: the relocation is set and code lines are reported.
    int state = 0;
    std::string codeSegment{};
    std::uint32_t located = 0, relocation = 0;
    long reported = 0;
};

bool MapListingReader::ReadListingLines(const std::string& module, std::int32_t moduleIndex) {
    std::string listingPath;
    std::ifstream listing;
    if (!openListing(module, listingPath, listing))
        return false;
    std::printf("        Module %s - processing %s listing file.\n", module.c_str(), listingPath.c_str());
    // The source is registered under the .ASM name before any line is read, since the walk needs
    // its index, so it is registered even when no source lines are found.
    ListingWalk walk{module, moduleIndex, addSourceFile(replaceExtension(listingPath, ".LST", ".ASM"))};
    std::string line;
    while (readTextLine(listing, line)) {
        std::size_t digits = 0, text = 0;
        if (sourceLineAt(line, digits, text))
            readListingLine(walk, line, digits, text);
    }
    if (walk.reported > 0)
        std::printf("          OK - %ld source lines found.\n", walk.reported);
    else
        std::printf("          WARNING - no source lines found.\n");
    return true;
}

// The linker map names the module's object file, and the listing stands beside it.
bool MapListingReader::openListing(const std::string& module, std::string& listingPath,
                                   std::ifstream& listing) {
    if (!linkerMap_.is_open())
        return false;
    // An earlier search may have read to the end of the map, and the fail state that leaves would
    // make the seek and later reads fail.
    linkerMap_.clear();
    linkerMap_.seekg(moduleList_);
    const auto skipped = [&](const char* why) {
        std::printf("** WARNING - Module %s (%s - module skipped).\n", module.c_str(), why);
        return false;
    };
    std::string line;
    std::size_t paren = std::string::npos;
    for (;;) {
        // The first line without a parenthesis ends the module list.
        if (!readTextLine(linkerMap_, line) || (paren = line.find('(')) == std::string::npos)
            return skipped("Linker map file does not include OBJ file");
        // The closing parenthesis must follow at once, so that "MAIN" does not accept "(MAIN2)".
        if (strncasecmp(line.c_str() + paren + 1, module.c_str(), module.size()) == 0 &&
            at(line, paren + 1 + module.size()) == ')')
            break;
    }
    // For "MAIN.OBJ(MAIN)" paren is 8, the four characters before it are ".OBJ", and the listing
    // becomes "MAIN.LST". Fewer than four characters there would put the comparison before the
    // start of the line.
    if (paren < 4 || strncasecmp(line.c_str() + paren - 4, ".OBJ", 4) != 0)
        return skipped("Linker map file does not include OBJ file");
    listingPath = line.substr(0, paren - 4) + ".LST";
    if (!platform::openFileForReading(listing, hostFileName(listingPath))) {
        std::printf("** WARNING - Module %s (Cannot open listing file %s - module skipped).\n",
                    module.c_str(), listingPath.c_str());
        return false;
    }
    return true;
}

void MapListingReader::readListingLine(ListingWalk& walk, const std::string& line, std::size_t digits,
                                       std::size_t text) {
    std::size_t position = text;
    const std::string first = nextListingToken(line, position);
    const std::string second = nextListingToken(line, position);
    if (sameWord(first, "ASSUME")) {
        readAssume(walk, line, text);
        return;
    }
    if (walk.state == 1 && sameWord(first, walk.codeSegment) && sameWord(second, "SEGMENT")) {
        walk.state = 2;
        return;
    }
    // Falling back to state 1 drops the relocation, so a segment that is opened again needs a new
    // label before its lines count.
    if (walk.state >= 2 && sameWord(first, walk.codeSegment) && sameWord(second, "ENDS")) {
        walk.state = 1;
        return;
    }
    // The map search comes last in the condition, so it runs only for a name followed by a colon.
    // If it fails, the state stays 2 and the next label is tried.
    if (walk.state == 2 && !first.empty() &&
        (std::isalpha(static_cast<unsigned char>(first[0])) || first[0] == '_') && second == ":" &&
        findLocatorLabel(walk.module, first, walk.located))
        walk.state = 3;
    // There is no return above, so code on the label's own line is reported too. A code line has
    // its hexadecimal counter in columns 0 to 3, white space in column 4 and something in column
    // 5.
    if ((walk.state == 3 || walk.state == 4) && isHex(at(line, 0)) && whiteAt(line, 4) && !whiteAt(line, 5)) {
        const std::uint32_t counter = std::uint32_t(std::strtoul(line.substr(0, 4).c_str(), nullptr, 16));
        const std::int32_t number = std::int32_t(std::strtol(line.c_str() + digits, nullptr, 10));
        if (walk.state == 3) {
            walk.state = 4;
            // A label located at 0x12000040 with counter 0x0010 gives 0x12000030, and a later
            // counter 0x0013 then yields 0x12000043. The subtraction may wrap, and the addition
            // wraps back.
            walk.relocation = walk.located - counter;
        }
        addLine(walk.moduleIndex, walk.source, number, counter + walk.relocation);
        ++walk.reported;
    }
}

// "ASSUME CS:name" names the code segment whose lines the listing gives.
void MapListingReader::readAssume(ListingWalk& walk, const std::string& line, std::size_t text) {
    std::size_t scan = text;
    nextListingToken(line, scan);
    for (std::string token = nextListingToken(line, scan); !token.empty();
         token = nextListingToken(line, scan))
        if (sameWord(token, "CS") && nextListingToken(line, scan) == ":") {
            const std::string name = nextListingToken(line, scan);
            if (!name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
                // A new CS assumption returns the walk to state 1 from any state, so the named
                // segment must be opened by a SEGMENT line after it.
                walk.codeSegment = name;
                walk.state = 1;
            }
            break;
        }
}

bool MapListingReader::findLocatorLabel(const std::string& module, const std::string& label,
                                        std::uint32_t& address) {
    if (!locatorMap_.is_open())
        return false;
    // Searching from the top makes the order in which modules are asked for irrelevant. The clear
    // undoes the fail state of a search that reached the end.
    locatorMap_.clear();
    locatorMap_.seekg(0);
    std::string line;
    bool found = false;
    while (!found && readTextLine(locatorMap_, line)) {
        const std::size_t text = skipBlanks(line, 0);
        // skipBlanks stops at the line's end at the latest, so compare gets a valid position even
        // for an empty line.
        if (line.compare(text, 9, "MODULE = ") == 0)
            found = wordAt(line, skipBlanks(line, text + 9), module);
    }
    if (!found) {
        std::printf("** WARNING: Module %s not found in locator map file.\n", module.c_str());
        return false;
    }
    const auto notFound = [&] {
        std::printf("** WARNING: Label %s from module %s not found in locator map file.\n", label.c_str(),
                    module.c_str());
        return false;
    };
    // Three lines between the module heading and its first entry are passed over.
    for (int skip = 0; skip < 3; ++skip)
        if (!readTextLine(locatorMap_, line))
            return notFound();
    while (readTextLine(locatorMap_, line)) {
        // Entries start with a hexadecimal digit in column 0, so any other line, an empty one
        // included, ends the module's table.
        if (!isHex(at(line, 0)))
            return notFound();
        std::size_t entry = std::string::npos;
        // A line can hold two entries side by side. The first has its address at column 0 and its
        // label from column 20, the second its address at column 41 and its label from column 61.
        if (wordAt(line, skipBlanks(line, 20), label))
            entry = 0;
        else if (line.size() > 60 && wordAt(line, skipBlanks(line, 61), label))
            entry = 41;
        if (entry == std::string::npos)
            continue;
        unsigned segment = 0, offset = 0;
        // "1200H 0040H" reads as segment 0x1200 and offset 0x0040, giving 0x12000040. The caller's
        // address is left unchanged unless both numbers are read.
        if (std::sscanf(line.c_str() + entry, "%XH %XH", &segment, &offset) < 2) {
            std::printf("** WARNING: Label %s from module %s has wrong format in locator map file.\n",
                        label.c_str(), module.c_str());
            return false;
        }
        address = std::uint32_t(segment) * 65536 + offset;
        return true;
    }
    return notFound();
}
