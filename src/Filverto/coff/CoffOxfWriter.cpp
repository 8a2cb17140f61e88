/*
 * Turns one COFF image into OXF text, a run of numbered records that refer to each other as
 * "@Table.N". The write method resets the counters, emits attributes, then lets the inherited
 * symbol walk call back into the overrides here, and finally writes section data and, for ARM, the
 * code attributes and stab lines. The callbacks share state: the current source, module and block,
 * the saved function and its line offset, so what a record refers to depends on the entries walked
 * before it. Methods returning text use null for success, and a failure makes write abandon the
 * output.
 */
#include "Filverto/coff/CoffOxfWriter.h"

#include "Filverto/coff/CoffDamage.h"
#include "Filverto/coff/CoffHeader.h"
#include "Filverto/coff/StabsLineReader.h"
#include "Filverto/coff/TiCoffConverter.h"
#include "KivFiles/CoffBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::string padded(std::uint32_t value) {
    return oxfPadded(value);
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters, digits and '_' are accepted anywhere, '$' only in front: "$main" passes, "a$b" and
// ".text" do not. An empty name fails, so callers past this test may read name[0].
bool validName(std::string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!isAsciiAlnum(c) && c != '_' && !(c == '$' && i == 0))
            return false;
    }
    return true;
}

} // namespace

// Strips one marker at most: "_main" gives "main" and "__x" gives "_x", while a lone "_" gives an
// empty string.
std::string coffOxfUnmarked(std::string_view name) {
    if (!name.empty() && (name[0] == '_' || name[0] == '$'))
        name.remove_prefix(1);
    return std::string(name);
}

// Lets one writer convert several files. Counters start at -1 because each is incremented before
// use, which makes the first record of a table number 0. The bank file name, stabs reader and test
// level are not touched here.
void CoffOxfWriter::reset() {
    typeSlots_.clear();
    typeCounter_ = memberCounter_ = -1;
    symbolCounter_ = lineCounter_ = moduleCounter_ = sourceCounter_ = -1;
    blockCounter_ = codeCounter_ = -1;
    currentSource_ = currentModule_ = -1;
    sourcePaths_.clear();
    sourceIndex_.clear();
    blocks_.clear();
    currentBlock_ = -1;
    savedFunction_ = CoffSymbol();
    lineOffset_ = 0;
    lastBlockBegin_ = lastBlockEnd_ = 0;
    functionAttribute_ = false;
    z8Section_ = -1;
    z8Flags_ = 0;
    tag_ = CoffSymbol();
    tagType_ = tagSize_ = memberCount_ = -1;
    codeAttributes_.destroy();
}

// Opens a record that the caller must close with its own "}" line.
void CoffOxfWriter::recordStart(const char* table, std::int32_t index) {
    out_.line(std::string(table) + "." + std::to_string(index) + "{");
}

// The value goes out as given, so text that needs quotes must come in through OxfQuoted.
void CoffOxfWriter::field(const char* name, const std::string& value) {
    out_.line(std::string(name) + "=" + value + ";");
}

const char* CoffOxfWriter::write(const std::string& inputName, const std::string& outputName, int testLevel,
                                 bool imageHeld) {
    reset();
    testLevel_ = testLevel;
    if (!(imageHeld ? header_.openImage() : header_.open(inputName)))
        return header_.openError();
    if (!imageHeld && !out_.create(outputName))
        return "Cannot open output file";

    // Only entries that lie in the image can be read, so a damaged count does not size the slots.
    const std::uint32_t symbols = header_.symbolCount();
    const std::uint64_t room = header_.symbolOffset() < header_.imageSize()
                                   ? (header_.imageSize() - header_.symbolOffset()) / CoffSymbolSize
                                   : 0;
    // One slot per readable entry, each starting at -1. If the header declares 100 symbols but
    // only 20 entries fit between the symbol offset and the image end, 20 slots are made.
    typeSlots_.assign(std::size_t(std::min<std::uint64_t>(symbols, room)), -1);

    const CoffTargetFlags& flags = header_.targetFlags();
    std::int32_t attribute = -1;
    // Attributes share one running index, so CPU is Attrib.0 without a bank file name and Attrib.1
    // with one.
    auto writeAttribute = [&](const char* name, const std::string& value) {
        recordStart("Attrib", ++attribute);
        field("name", OxfQuoted(name));
        field("value", OxfQuoted(value));
        out_.line("}");
    };
    if (!bankFileName_.empty())
        writeAttribute("BANKDEF", bankFileName_);
    writeAttribute("CPU", header_.targetName());
    if (!flags.z8) {
        std::uint32_t start = 0;
        header_.startAddress(start);
        writeAttribute("STARTPC", oxfHex(start));
    }
    // The map has to exist before the walk, because armSkips adds ranges to it for each marker,
    // function or constant label it meets.
    if (flags.arm)
        codeAttributes_.create();

    const char* error = walkSymbols(symbols);
    // Tested after the walk, since names are looked up while the symbols are being written.
    if (!error && header_.namesOutside())
        error = coffDamage::Names;
    if (!error)
        error = writeSections();
    // The attribute ranges are complete only now that the walk is over. The stabs reader receives
    // this writer, and records it adds through writeLine and writeSource continue the same
    // numbering.
    if (!error && flags.arm) {
        oxfWriteCodeAttributes(out_, codeAttributes_);
        if (stabs_)
            error = stabs_->readStabs(header_, *this);
    }
    // Both the range map and the partial output are dropped here. On success the map is kept, so
    // codeAttributes() can still be read after write returns.
    if (error) {
        codeAttributes_.destroy();
        out_.abandon();
        return error;
    }
    out_.line("// End of " + outputName + " file");
    out_.line("");
    return out_.commit() ? nullptr : "Cannot write output file";
}

bool CoffOxfWriter::readEntry(std::uint32_t index, CoffSymbol& symbol) {
    return header_.readSymbol(index, symbol);
}

bool CoffOxfWriter::readAux(std::uint32_t index, CoffSymbol& symbol) {
    return header_.readAux(index, symbol);
}

void CoffOxfWriter::startEntry(std::uint32_t, CoffSymbol&) {
    functionAttribute_ = false;
}

// Keeps the function until its end entry, because its Symbol record is written only after its
// block has closed. The aux pointer is the file offset where beginFunction starts reading line
// entries.
void CoffOxfWriter::saveFunction(const CoffSymbol& symbol) {
    savedFunction_ = symbol;
    lineOffset_ = symbol.auxPointer();
}

// Each distinct path gets one record; a repeated path returns its first index and writes nothing.
// Paths are compared as exact text, so a difference in case makes a new source.
std::int32_t CoffOxfWriter::writeSource(const std::string& path) {
    const auto known = sourceIndex_.find(path);
    if (known != sourceIndex_.end())
        return known->second;
    const std::int32_t index = ++sourceCounter_;
    sourceIndex_.emplace(path, index);
    sourcePaths_.push_back(path);
    recordStart("Source", index);
    field("path", OxfQuoted(path));
    out_.line("}");
    return index;
}

// The index advances on each call, whoever makes it, so lines from functions, Z8 sections and
// other callers share one sequence.
std::int32_t CoffOxfWriter::writeLine(std::uint32_t address, std::uint32_t number, std::int32_t source,
                                      std::int32_t module, std::string_view prefix) {
    const std::int32_t index = ++lineCounter_;
    recordStart("Line", index);
    field("address", std::string(prefix) + padded(address));
    field("number", std::to_string(number));
    if (source != -1)
        field("source", "@Source." + std::to_string(source));
    if (module != -1)
        field("module", "@Module." + std::to_string(module));
    out_.line("}");
    return index;
}

void CoffOxfWriter::writeSourceFile(CoffSymbol& symbol) {
    const std::string fileName = symbol.fileName(header_);
    const std::int32_t index = writeSource(fileName);
    currentSource_ = index;
    if (index != sourceCounter_) {
        // A file met again: its records name its module.
        currentModule_ = index;
        return;
    }
    // The module name is the file name without directory and extension: "C:\src\main.c" gives the
    // name "main" and the extension "c". These views point into fileName, which must outlive them.
    std::string_view name(fileName);
    if (const std::size_t slash = name.rfind('\\'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string_view extension;
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        extension = name.substr(dot + 1);
        // A dot at position 40 or later still yields an extension, but the name is then left
        // uncut.
        if (dot < 40)
            name = name.substr(0, dot);
    }
    recordStart("Module", ++moduleCounter_);
    field("name", OxfQuoted(name));
    // An empty language text means the extension is not known, and the field is left out.
    if (const char* language = oxfLanguageOf(extension); *language)
        field("language", language);
    out_.line("}");
}

// Walks the 6-byte line entries from lineOffset_ and turns their function-relative numbers into
// file lines. Without a line offset or a first line there is nothing to anchor them to, and no
// records are written.
void CoffOxfWriter::beginFunction(CoffSymbol& bf) {
    const std::uint32_t firstLine = bf.auxLine();
    if (lineOffset_ == 0 || firstLine == 0)
        return;
    for (std::uint64_t k = 0;; ++k) {
        // Computed in 64 bits so that a large offset cannot wrap around. Reading stops at the
        // symbol table or at the first entry outside the image.
        const std::uint64_t at = lineOffset_ + 6 * k;
        if (at >= header_.symbolOffset())
            break;
        const std::uint8_t* bytes = header_.bytesAt(at, 6);
        if (!bytes)
            break;
        const CoffLineEntry entry(bytes);
        std::uint32_t address = entry.address(), number = firstLine;
        // The first entry of a COFF function's lines holds a symbol index instead of an address,
        // so the address comes from the saved function.
        if (k == 0) {
            address = savedFunction_.value();
        } else {
            // A zero line number past the first entry marks the start of another function's lines.
            if (entry.lineNumber() == 0)
                break;
            number = firstLine + entry.lineNumber() - 1;
        }
        writeLine(address, number & 0xFFFF, currentSource_, currentModule_, "");
    }
}

// Pushes the block with its parent and module as they are now, since both may change before it
// closes. No more than MaxBlocks may be open at once.
const char* CoffOxfWriter::openBlock(const CoffSymbol& entry) {
    if (blocks_.size() >= MaxBlocks)
        return "Block nesting too deep";
    blocks_.push_back({++blockCounter_, entry.value(), currentBlock_, currentModule_});
    currentBlock_ = blockCounter_;
    return nullptr;
}

// Records are written on closing, so an inner block appears before its parent although the parent
// has the lower number.
const char* CoffOxfWriter::closeBlock(const CoffSymbol& entry) {
    if (blocks_.empty())
        return "Wrong block nesting";
    const OpenBlock block = blocks_.back();
    blocks_.pop_back();
    // The end entry holds the first address past the block, while blkend is inclusive: a block
    // from 0x100 with its end entry at 0x120 gets 0x11F.
    const std::uint32_t end = entry.value() - 1;
    if (savedFunction_.sectionNumber() == -1) {
        // An absolute function has no block of its own; its number goes to the next one.
        if (block.index == blockCounter_)
            --blockCounter_;
    } else {
        recordStart("Block", block.index);
        field("blkbegin", padded(block.begin));
        field("blkend", padded(end));
        if (block.parent != -1)
            field("parent", "@Block." + std::to_string(block.parent));
        if (block.module != -1)
            field("module", "@Module." + std::to_string(block.module));
        out_.line("}");
    }
    // Done for absolute functions too, since later symbols and armSkips rely on these values.
    currentBlock_ = block.parent;
    lastBlockBegin_ = block.begin;
    lastBlockEnd_ = end;
    return nullptr;
}

// The order matters: closing the block first makes the function's record name the enclosing block,
// and sets the last block range that armSkips needs. An absolute function gets no Symbol record.
const char* CoffOxfWriter::endFunction(CoffSymbol& ef) {
    if (header_.targetFlags().arm && ef.auxLine() == 0)
        functionAttribute_ = true;
    lineOffset_ = 0;
    if (const char* error = closeBlock(ef))
        return error;
    if (savedFunction_.sectionNumber() != -1)
        writeSymbol(savedFunction_, CoffKindFunction);
    return nullptr;
}

// Returns true when the symbol must get no Symbol record, and on the way collects code-attribute
// ranges from marker symbols. The name must not be empty, which validName has ensured in
// writeSymbol.
bool CoffOxfWriter::armSkips(CoffSymbol& symbol, int kind, const std::string& name, const std::string& type) {
    const std::string at = OxfQuoted(name) + "=" + padded(symbol.locationValue());
    if (kind == CoffKindLabel && currentBlock_ != -1) {
        out_.line("// Skipped label (inside of block) " + at);
        return true;
    }
    if (type.empty()) {
        out_.line("// Skipped object without type " + at);
        return true;
    }
    // These markers only feed the range map, and only from sections 1 and 2; in other sections
    // they are skipped without adding anything.
    if (name == "$CODE16" || name == "$CODE32") {
        const std::int16_t section = symbol.sectionNumber();
        if (section == 1)
            codeAttributes_.add(symbol.value(), name == "$CODE16" ? 2 : 1);
        else if (section == 2)
            codeAttributes_.add(symbol.value(), 0x80);
        out_.line("// Skipped " + at);
        return true;
    }
    // The function's first character picks the same value as the matching $CODE marker. The range
    // starts at the block just closed, and 0 is added one past its inclusive end, for example at
    // 0x120 for an end of 0x11F.
    if (kind == CoffKindFunction && (name[0] == '$' || name[0] == '_')) {
        codeAttributes_.add(lastBlockBegin_, name[0] == '$' ? 2 : 1);
        codeAttributes_.add(lastBlockEnd_ + 1, 0);
    } else if (kind == CoffKindLabel && name.compare(0, 3, "CON") == 0) {
        // Covers four bytes: a label at 0x200 adds 0x80 there and 0 at 0x204.
        codeAttributes_.add(symbol.value(), 0x80);
        codeAttributes_.add(symbol.value() + 4, 0);
        return true;
    }
    return false;
}

void CoffOxfWriter::writeSymbol(CoffSymbol& symbol, int kind) {
    const std::string type = typeText(symbol, kind);
    // Copied into a string because an inline name lives in the symbol's scratch buffer, which a
    // later name lookup overwrites.
    const std::string name = symbol.name(header_);
    const CoffTargetFlags& flags = header_.targetFlags();
    if (!validName(name) || name.compare(0, 2, "__") == 0) {
        out_.line("// Skipped " + OxfQuoted(name) + "=" + padded(symbol.locationValue()));
        return;
    }
    if (flags.arm && armSkips(symbol, kind, name, type))
        return;
    if (flags.z8 && kind == CoffKindStatic && symbol.auxCount() > 0)
        return;
    // The index is taken only after all the skip tests, so skipped symbols leave no gaps in the
    // numbering.
    recordStart("Symbol", ++symbolCounter_);
    field("name", OxfQuoted(functionAttribute_ ? name : coffOxfUnmarked(name)));
    writeSymbolFields(symbol, kind, type);
    if (functionAttribute_) {
        field("Attributes", "0x40000014");
        out_.line("    // stack_size");
    }
    // Must follow writeSymbolFields, which clears currentModule_ for some external symbols and so
    // drops this field.
    if (kind != CoffKindFunction && currentModule_ != -1)
        field("module", "@Module." + std::to_string(currentModule_));
    if (currentBlock_ != -1)
        field("block", "@Block." + std::to_string(currentBlock_));
    out_.line("}");
}

void CoffOxfWriter::writeSymbolFields(CoffSymbol& symbol, int kind, const std::string& type) {
    const CoffTargetFlags& flags = header_.targetFlags();
    const std::int16_t section = symbol.sectionNumber();
    const std::uint32_t value = symbol.locationValue();
    // Symbol section numbers start at 1 and header indexes at 0, so section 2 is looked up as 1.
    // Zero and negative numbers name no section and are never code.
    const bool inCode = section > 0 && header_.isCodeSection(std::uint16_t(section - 1));
    const std::string code = (flags.arm ? "" : "code ") + padded(value);
    const std::string data = (flags.arm ? "" : "data ") + padded(value);
    auto typeField = [&] {
        if (!type.empty())
            field("type", type);
    };
    switch (kind) {
    case CoffKindFunction:
    case CoffKindLabel:
        if (inCode) {
            field("type", kind == CoffKindLabel ? "label" : type.empty() ? "function" : type);
            field("address", code);
        } else {
            typeField();
            field("address", data);
            field("storageClass", "data");
        }
        return;
    case CoffKindTypedef:
        typeField();
        field("storageClass", "typedef");
        return;
    case CoffKindArgument:
    case CoffKindAuto:
        typeField();
        // Stack offsets are signed: 0xFFFFFFFC is written as "stack -4".
        field("address", "stack " + std::to_string(std::int32_t(value)));
        field("storageClass", "auto");
        return;
    case CoffKindRegister:
    case CoffKindRegisterArgument:
        typeField();
        field("address", "reg " + std::to_string(value));
        field("storageClass", "auto");
        return;
    case CoffKindStatic:
    case CoffKindExternal:
        break;
    default:
        typeField();
        field("address", padded(value));
        field("storageClass", std::to_string(CoffKindUnknown));
        return;
    }
    const bool external = kind == CoffKindExternal;
    if (flags.z8) {
        if (section == 0) {
            field("address", padded(value));
            field("type", "void");
            field("storageClass", "const");
        } else if (section > 0) {
            field("address", z8Prefix(section) + padded(value));
            field("type", symbol.type() == 0 ? "void" : symbol.type() == 1 ? "uchar" : type);
            if (!external)
                field("storageClass", "static");
        }
        // An external symbol belongs to no module. The value stays -1 for the records after it
        // until writeSourceFile sets it again.
        if (external)
            currentModule_ = -1;
        return;
    }
    // A static in section -1 is absolute: its value is a constant, so it gets neither a memory
    // prefix nor a type.
    if (!external && section == -1) {
        field("address", padded(value));
        field("storageClass", "const");
    } else if (inCode) {
        field("type", "label");
        field("address", code);
        if (external)
            currentModule_ = -1;
        else
            field("storageClass", "static");
    } else {
        typeField();
        field("address", data);
        field("storageClass", external ? "data" : "static");
    }
}

// Names the memory space of a section, numbered from 1. The flags of the last section asked for
// are cached, so a run of symbols in one section reads its header once.
std::string CoffOxfWriter::z8Prefix(std::int16_t section) {
    if (section != z8Section_) {
        const std::uint8_t* p =
            header_.bytesAt(header_.sectionTableOffset() +
                                std::uint64_t(CoffHeader::SectionHeaderSize) * std::uint32_t(section - 1),
                            CoffHeader::SectionHeaderSize);
        // A header that cannot be read counts as code.
        z8Flags_ = p ? coffGet32(p + 36, false) : 0x800;
        z8Section_ = section;
    }
    // Only the bits in 0xF800 count: flags 0x1020 reduce to 0x1000 and give "xdata ". Other
    // values, combinations included, give no prefix.
    switch (z8Flags_ & 0xF800) {
    case 0x800:
        return "code ";
    case 0x1000:
        return "xdata ";
    default:
        return "";
    }
}

const char* CoffOxfWriter::writeSections() {
    const std::uint16_t count = header_.sectionCount();
    for (std::uint16_t s = 0; s < count; ++s) {
        CoffSectionInfo info;
        if (!header_.sectionInfo(s, info))
            return coffDamage::SectionTable;
        std::string prefix;
        if (header_.targetFlags().z8) {
            if (const char* error = writeZ8Section(s))
                return error;
            const std::uint8_t* p = header_.bytesAt(header_.sectionTableOffset() +
                                                        std::uint64_t(CoffHeader::SectionHeaderSize) * s,
                                                    CoffHeader::SectionHeaderSize);
            // The pointer can be used without a test because writeZ8Section has just read the same
            // header and would have returned an error.
            const std::uint32_t flags = coffGet32(p + 36, false);
            if ((flags & 0xF800) == 0x8000)
                continue;
            z8Section_ = -1;
            prefix = z8Prefix(std::int16_t(s + 1));
        }
        // A section without file data or with zero size has nothing to dump and is no error.
        if (info.dataOffset == 0 || info.sizeInBytes == 0)
            continue;
        const std::uint8_t* data = header_.bytesAt(info.dataOffset, std::size_t(info.sizeInBytes));
        if (!data) {
            // The text is built for this section, so it is kept in a member to keep the returned
            // pointer valid after the call.
            error_ = coffDamage::sectionContents(header_.sectionName(s));
            return error_.c_str();
        }
        writeCode(info, data, prefix);
    }
    return nullptr;
}

const char* CoffOxfWriter::writeZ8Section(std::uint16_t section) {
    const std::uint8_t* p =
        header_.bytesAt(header_.sectionTableOffset() + std::uint64_t(CoffHeader::SectionHeaderSize) * section,
                        CoffHeader::SectionHeaderSize);
    if (!p)
        return coffDamage::SectionTable;
    const std::uint32_t lineOffset = coffGet32(p + 28, false);
    const std::uint16_t lineCount = coffGet16(p + 34, false);
    if (testLevel_ != 0) {
        // The 8-byte name may fill its field without a terminator; the zeroed ninth byte supplies
        // one.
        char name[9] = {};
        std::memcpy(name, p, 8);
        char text[160];
        comment("Section_" + std::to_string(section) + " \"" + name + "\"");
        std::snprintf(text, sizeof text, "s_paddr=%#lx, s_vaddr=%#lx, s_size=%lu",
                      (unsigned long)coffGet32(p + 8, false), (unsigned long)coffGet32(p + 12, false),
                      (unsigned long)coffGet32(p + 16, false));
        comment(text);
        std::snprintf(text, sizeof text, "s_scnptr=%#lx, s_lnnoptr=%#lx, s_nlnno=%u",
                      (unsigned long)coffGet32(p + 20, false), (unsigned long)lineOffset,
                      unsigned(lineCount));
        comment(text);
        std::snprintf(text, sizeof text, "s_flags=%#lx", (unsigned long)coffGet32(p + 36, false));
        comment(text);
    }
    if (lineOffset == 0 || lineCount == 0)
        return nullptr;
    const std::uint8_t* lines = header_.bytesAt(lineOffset, std::size_t(lineCount) * 6);
    if (!lines) {
        error_ = coffDamage::sectionLines(header_.sectionName(section));
        return error_.c_str();
    }
    // Line numbers here are written as they stand, unlike in beginFunction, which offsets them by
    // the function's first line.
    for (std::uint32_t k = 0; k < lineCount; ++k) {
        const CoffLineEntry entry(lines + 6 * k);
        if (entry.lineNumber() != 0) {
            writeLine(entry.address(), entry.lineNumber(), currentSource_, currentModule_, "");
            continue;
        }
        // Line 0 names the .file entry of the lines that follow.
        CoffSymbol file;
        // An entry that does not lead to a readable file symbol ends this section's lines quietly;
        // records already written stay and the conversion goes on.
        if (!header_.readSymbol(entry.address(), file))
            break;
        if (file.auxCount() != 0 && !header_.readAux(entry.address() + 1, file))
            break;
        if (file.kind() != CoffKindFile)
            break;
        // Stays in force for the following entries, and for later sections until another such
        // entry changes it.
        currentSource_ = writeSource(file.fileName(header_));
    }
    return nullptr;
}

void CoffOxfWriter::writeCode(const CoffSectionInfo& info, const std::uint8_t* data,
                              const std::string& prefix) {
    recordStart("Code", ++codeCounter_);
    field("address", prefix + padded(info.address));
    oxfWriteCodeBody(out_, data, info.sizeInBytes);
    out_.line("}");
}
