/*
 * Writes the OXF text of a TI COFF file, from a named file or from an image already in memory.
 * Both ways meet in writeOxf, which resets the state, opens the header, writes the attributes,
 * walks the symbol table and then adds the section contents and any listing lines or code
 * attributes. The walk calls back into the steps here, which share the current source, the module
 * counters and the saved function through state_ and walk_. Errors travel up as text, null meaning
 * success, and the output gets its name only at the final commit.
 */
#include "Filverto/coff/TiCoffConverter.h"

#include "Filverto/coff/CoffDamage.h"
#include "Filverto/maps/TiListingSource.h"

#include <cstdio>
#include <cstring>

namespace {

// The listing lines of a C54x assembler source become Line records of this conversion.
class ListingLines : public TiListingSource {
public:
    explicit ListingLines(TiCoffConverter& converter) : converter_(converter) {}
    void writeLine(std::uint32_t address, std::uint32_t line, std::int32_t source) override {
        converter_.writeLine(address, line, source);
    }

private:
    TiCoffConverter& converter_;
};

// The pattern must take exactly one unsigned long. Even 16 hex digits with their 0x and NUL need
// 19 of the 24 bytes.
std::string format(const char* pattern, unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

// The asm or c of a file name's extension, empty when it names neither.
const char* oxfLanguageOf(std::string_view extension) {
    // Only the first letter decides, so "cpp" yields c and "s55" yields asm.
    if (extension.empty())
        return "";
    switch (extension[0]) {
    case 'a':
    case 'A':
    case 's':
    case 'S':
        return "asm";
    case 'c':
    case 'C':
        return "c";
    default:
        return "";
    }
}

// Pads to eight digits, so 0x1F becomes 0x0000001f, while oxfHex gives 0x1f.
std::string oxfPadded(std::uint32_t value) {
    return format("0x%08lx", value);
}

std::string oxfHex(std::uint32_t value) {
    return format("0x%lx", value);
}

TiCoffConverter::TiCoffConverter() {
    state_.header = &header_;
}

bool TiCoffConverter::check(const std::string& inputName) {
    return header_.check(inputName);
}

const char* TiCoffConverter::convert(const std::string& inputName, const std::string& outputName,
                                     int testLevel) {
    return writeOxf(inputName, outputName, testLevel, false);
}

// No output file is created for an image. The discard mode makes commit succeed without one, so
// the result depends only on the conversion.
const char* TiCoffConverter::convertImage(std::vector<std::uint8_t> image, int testLevel) {
    header_.setImage(std::move(image));
    out_.discard();
    return writeOxf("", "", testLevel, true);
}

// Only the pointer is kept here, so the tree must still exist when the conversion starts.
void TiCoffConverter::setBankDefinition(const DefTree* definition, const std::string& fileName) {
    bankDefinition_ = definition;
    bankFileName_ = fileName;
}

// The caller must close the record with its own "}" line.
void TiCoffConverter::recordStart(const char* table, std::int32_t index) {
    out_.line(std::string(table) + "." + std::to_string(index) + "{");
}

void TiCoffConverter::field(const char* name, const std::string& value) {
    out_.line(std::string(name) + "=" + value + ";");
}

void TiCoffConverter::writeAttribute(int index, const std::string& name, const std::string& value) {
    recordStart("Attrib", index);
    out_.line("name=" + OxfQuoted(name) + ";");
    out_.line("value=" + OxfQuoted(value) + ";");
    out_.line("}");
}

const char* TiCoffConverter::writeOxf(const std::string& inputName, const std::string& outputName,
                                      int testLevel, bool imageHeld) {
    // Drops what an earlier run left behind. The header pointer must be set again because the
    // assignment replaces the one from the constructor.
    state_ = TiCoffWriterState{};
    state_.header = &header_;
    walk_ = TiCoffWalk{};
    // A default symbol has a null header, which bankIndex would need to find the section's bank,
    // so the slot gets one tied to this header.
    walk_.savedFunction = TiCoffSymbol(false, &header_);
    codeAttributes_.destroy();
    state_.testLevel = testLevel;
    // Listings are looked up under the output name without its extension: "out.oxf" gives "out".
    const std::size_t dot = outputName.rfind('.');
    listingBaseName_ = dot == std::string::npos ? outputName : outputName.substr(0, dot);

    header_.setBankDefinition(bankDefinition_);
    header_.setTestOutput(&out_, testLevel);
    if (!(imageHeld ? header_.openImage() : header_.open(inputName)))
        return header_.openError();
    // Comes after the header is open, so an input refused there creates no temporary file.
    if (!imageHeld && !out_.create(outputName))
        return "Cannot open output file";

    // Only entries that lie in the image can be read, so a damaged count does not size the slots.
    const TiCoffFileHeader& file = header_.fileHeader();
    // With an image of 1000 bytes and a table at 640, 360 bytes remain, room for 20 entries of 18
    // bytes, whatever count the file claims. A table at or past the end leaves no room.
    const std::uint64_t room = file.symbolOffset < header_.imageSize()
                                   ? (header_.imageSize() - file.symbolOffset) / CoffSymbolSize
                                   : 0;
    state_.typeSlots.assign(std::size_t(std::min<std::uint64_t>(file.symbolCount, room)), -1);

    // Numbers run on without gaps: CPU is attribute 0 without a bank definition and 1 with one.
    int attribute = 0;
    if (bankDefinition_)
        writeAttribute(attribute++, "BANKDEF", bankFileName_);
    writeAttribute(attribute++, "CPU", header_.targetName());
    // A file without optional header names no entry point.
    if (header_.hasOptionalHeader()) {
        std::uint32_t start = 0;
        header_.startAddress(start);
        writeAttribute(attribute++, "STARTPC", oxfHex(start));
    }
    if (header_.targetFlags().arm)
        codeAttributes_.create();

    const char* error = walkSymbols(header_.symbolCount());
    // The steps return no error for a name outside the file; the header remembers it, and it is
    // checked once the walk is over. An error from the walk itself takes precedence.
    if (!error && header_.namesOutside())
        error = coffDamage::Names;
    if (!error)
        error = writeSections();
    if (error) {
        // Removes the temporary file along with the text still in the buffer.
        out_.abandon();
        codeAttributes_.destroy();
        return error;
    }
    // Sources and their indices are complete only after the walk, so the listings have to follow
    // it.
    if (header_.targetFlags().c54x)
        writeListingLines();
    if (header_.targetFlags().arm)
        oxfWriteCodeAttributes(out_, codeAttributes_);
    out_.line("// End of " + outputName + " file");
    out_.line("");
    return out_.commit() ? nullptr : "Cannot write output file";
}

bool TiCoffConverter::readEntry(std::uint32_t index, TiCoffSymbol& symbol) {
    // The walk passes a default symbol, which is little-endian and has no header; this one reads
    // its fields in the file's byte order.
    symbol = TiCoffSymbol(header_.bigEndian(), &header_);
    const std::uint64_t table = header_.fileHeader().symbolOffset;
    // The product is taken in 64 bits: entry 300000000 lies 5400000000 bytes into the table, past
    // the 32-bit range.
    return header_.readAt(table + CoffSymbolSize * std::uint64_t(index), CoffSymbolSize, symbol.entryBytes());
}

bool TiCoffConverter::readAux(std::uint32_t index, TiCoffSymbol& symbol) {
    const std::uint64_t table = header_.fileHeader().symbolOffset;
    // Fills only the auxiliary bytes, so the entry read just before stays in the same symbol.
    return header_.readAt(table + CoffSymbolSize * std::uint64_t(index), CoffSymbolSize, symbol.auxBytes());
}

void TiCoffConverter::startEntry(std::uint32_t index, TiCoffSymbol& symbol) {
    // The mark holds for one entry only and is cleared before the next is handled.
    walk_.endOfFunction = false;
    if (state_.testLevel)
        dumpEntry(index, symbol);
}

void TiCoffConverter::auxRead(std::uint32_t index, const TiCoffSymbol& symbol) {
    if (state_.testLevel)
        dumpAux(index, symbol);
}

void TiCoffConverter::saveFunction(const TiCoffSymbol& symbol) {
    // A copy is needed because the walk's symbol is gone by the time the ".ef" entry arrives. The
    // walk has already read the auxiliary entry; without one its bytes are zero and so is the line
    // offset.
    walk_.savedFunction = symbol;
    walk_.lineOffset = symbol.auxPointer();
}

// Makes the named file the current source. A new name gets a Source record and then a Module
// record named after the file without folder and extension.
void TiCoffConverter::writeSourceFile(TiCoffSymbol& symbol) {
    std::string fileName = symbol.name(header_);
    if (fileName.empty() || fileName == ".file") {
        const char* aux = reinterpret_cast<const char*>(symbol.auxBytes());
        // The name may fill all 14 bytes without a NUL, hence the bounded length.
        fileName.assign(aux, strnlen(aux, 14));
    }
    std::int32_t position;
    const auto known = state_.sourceIndex.find(fileName);
    if (known == state_.sourceIndex.end()) {
        // The counter and both vectors grow together, so a source's position also indexes its path
        // and its module.
        position = ++state_.sourceCounter;
        state_.sourceIndex.emplace(fileName, position);
        state_.sourcePaths.push_back(fileName);
        state_.sourceModules.push_back(-1);
        recordStart("Source", position);
        out_.line("path=" + OxfQuoted(fileName) + ";");
        out_.line("}");
    } else {
        position = known->second;
    }
    state_.currentSource = position;
    // Equal positions mean the file was just added or is still the newest one; both go on to a
    // Module record.
    if (position != state_.sourceCounter) {
        // An earlier file named again: its records name the module written for it.
        state_.moduleOverride = state_.sourceModules[std::size_t(position)];
        return;
    }
    // Only a backslash separates folders here: "src\main.c" gives the module main with extension
    // c.
    const std::size_t slash = fileName.rfind('\\');
    std::string_view name(fileName);
    if (slash != std::string::npos)
        name.remove_prefix(slash + 1);
    std::string_view extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        extension = name.substr(dot + 1);
        // An extension starting at position 40 or later stays part of the module name, though it
        // still decides the language.
        if (dot < 40)
            name = name.substr(0, dot);
    }
    recordStart("Module", ++state_.moduleCounter);
    // Kept for the case that this file is named again after others.
    state_.sourceModules[std::size_t(position)] = state_.moduleCounter;
    out_.line("name=" + OxfQuoted(name) + ";");
    if (const char* language = oxfLanguageOf(extension); *language)
        out_.line(std::string("language=") + language + ";");
    out_.line("}");
}

void TiCoffConverter::writeListingLines() {
    for (std::size_t i = 0; i < state_.sourcePaths.size(); ++i) {
        const std::string& path = state_.sourcePaths[i];
        const std::size_t slash = path.rfind('\\');
        const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::size_t dot = fileName.rfind('.');
        // Only sources whose extension maps to asm have a listing read; a name without a dot is
        // passed over.
        if (dot == std::string::npos || std::string_view(oxfLanguageOf(fileName.substr(dot + 1))) != "asm")
            continue;
        // The listing is named after the module whatever the length of its name.
        const std::string moduleName = fileName.substr(0, dot);
        out_.line("// ASM LINES FOR " + moduleName + " MODULE");
        ListingLines listing(*this);
        // Sources are numbered in the order of their paths, so the loop index is the source index
        // for the Line records.
        listing.ReadTiMapListing(listingBaseName_, moduleName, std::int32_t(i));
    }
}

const char* TiCoffConverter::writeSections() {
    const std::uint16_t count = header_.sectionCount();
    for (std::uint32_t s = 0; s < count; ++s) {
        CoffSectionInfo info;
        if (!header_.sectionInfo(std::uint16_t(s), info))
            return coffDamage::SectionTable;
        // A section without file contents or with size 0 gets no Code record.
        if (info.dataOffset != 0 && info.sizeInBytes != 0)
            if (const char* error = writeCode(std::uint16_t(s), info))
                return error;
    }
    return nullptr;
}

const char* TiCoffConverter::writeCode(std::uint16_t section, const CoffSectionInfo& info) {
    const std::uint8_t* data = header_.bytesAt(info.dataOffset, std::size_t(info.sizeInBytes));
    if (!data) {
        // The text is built at run time and returned as a plain pointer, so it lives in a member
        // that outlasts this call.
        error_ = coffDamage::sectionContents(header_.sectionName(section));
        return error_.c_str();
    }
    std::string address;
    const bool hasBank = info.bankIndex != 0xFFFF;
    // Page 0 and code sections count as code, which is spelled out only with a bank. Address
    // 0x8000 becomes "0x00008000" without one, "code bank 0x2050 0x00008000" in bank 0x2050, and
    // "data 0x00008000" on a data page.
    if (info.page == 0 || header_.isCodeSection(section)) {
        if (hasBank)
            address = "code bank " + format("0x%04lx", info.bankIndex) + " ";
    } else {
        address = "data ";
        if (hasBank)
            address += "bank " + format("0x%04lx", info.bankIndex) + " ";
    }
    recordStart("Code", ++state_.codeCounter);
    field("address", address + oxfPadded(info.address));
    oxfWriteCodeBody(out_, data, info.sizeInBytes);
    out_.line("}");
    return nullptr;
}

void oxfWriteCodeAttributes(OxfTextOutput& out, CodeAttrMap& map) {
    // Must run before the ranges are counted, since the record numbers follow the compressed list.
    map.sortAndCompress();
    for (std::int32_t r = 0; r < map.rangeCount(); ++r) {
        std::uint32_t attribute = 0, start = 0, end = 0;
        map.getRange(r, attribute, start, end);
        out.line("CodeAttr." + std::to_string(r) + "{");
        out.line("memSpace=0x0;");
        out.line("minAddr=" + oxfHex(start) + ";");
        out.line("maxAddr=" + oxfHex(end) + ";");
        out.line("attr=" + oxfHex(attribute) + ";");
        out.line("}");
    }
    // The map is used up here; the caller must not expect its ranges afterwards.
    map.destroy();
}

// Writes the size, then quoted hex strings of up to 32 bytes each. For 40 bytes that is one string
// of 64 digits and one of 16.
void oxfWriteCodeBody(OxfTextOutput& out, const std::uint8_t* data, std::uint64_t size) {
    out.line("body=" + format("0x%08lx", size));
    static const char Digits[] = "0123456789ABCDEF";
    std::string piece;
    for (std::uint64_t at = 0; at < size; at += 32) {
        const std::uint64_t n = std::min<std::uint64_t>(32, size - at);
        piece.assign(1, '"');
        for (std::uint64_t k = 0; k < n; ++k) {
            piece += Digits[data[at + k] >> 4];
            piece += Digits[data[at + k] & 15];
        }
        piece += '"';
        // Only the last string carries the semicolon that ends the field. Size 0 would write no
        // string and no semicolon, but writeSections passes no empty section.
        if (at + n == size)
            piece += ';';
        out.line(piece);
    }
}
