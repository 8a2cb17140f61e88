// Functions, their line numbers and the nested blocks of the TI COFF symbol walk.

#include "Filverto/coff/TiCoffConverter.h"
#include "KivFiles/CoffBytes.h"

#include <cstdio>

namespace {

// Bit 15 of a bank number is a flag that sectionInfo tests, not part of the number shown, so
// 0x8003 prints as 0x0003.
std::string bankText(const char* pattern, std::uint16_t bank) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, unsigned(bank & 0x7FFF));
    return text;
}

// Section numbers count from 1 and the bank table from 0. Section 0 becomes index -1, which
// bankOfSection answers with 0xFFFF, the same answer negative section numbers get here.
std::uint16_t bankOfEntry(const TiCoffHeader& header, const TiCoffSymbol& symbol) {
    return symbol.sectionNumber() < 0 ? 0xFFFF : header.bankOfSection(symbol.sectionNumber() - 1);
}

} // namespace

void TiCoffConverter::writeLine(std::uint32_t address, std::uint32_t number, std::int32_t source) {
    recordStart("Line", ++state_.lineCounter);
    field("address", oxfPadded(address));
    field("number", std::to_string(number));
    if (source != -1)
        field("source", "@Source." + std::to_string(source));
    out_.line("}");
}

void TiCoffConverter::beginFunction(TiCoffSymbol& bf) {
    const std::uint32_t baseLine = bf.auxLine();
    if (header_.targetFlags().arm) {
        const std::uint8_t* aux = bf.auxBytes();
        walk_.functionAttributes = bf.auxPointer();
        // Bit 31 records that the first four auxiliary bytes are zero; writeSymbolEnd later puts
        // the whole word out with the function.
        if (coffGet32(aux, header_.bigEndian()) == 0)
            walk_.functionAttributes |= 0x80000000u;
    }
    if (walk_.lineOffset != 0 && baseLine != 0)
        writeFunctionLines(baseLine);
}

// Walks the 6-byte line entries from lineOffset. The first stands for the function itself and
// takes its address and the base line; later ones carry their own address. After the first, a line
// number of 0 ends the list, as do the symbol table and bytes that cannot be had.
void TiCoffConverter::writeFunctionLines(std::uint32_t baseLine) {
    const TiCoffSymbol& function = walk_.savedFunction;
    const std::uint16_t bank = bankOfEntry(header_, function);
    const std::string prefix = bank != 0xFFFF ? bankText("code bank 0x%04x ", bank) : "";
    const std::int32_t symbolTable = std::int32_t(header_.fileHeader().symbolOffset);
    for (std::uint64_t k = 0;; ++k) {
        const std::uint64_t position = walk_.lineOffset + 6 * k;
        // The line numbers lie before the symbol table; reaching it ends them.
        if (position > 0xFFFFFFFFu || std::int32_t(position) >= symbolTable)
            break;
        const std::uint8_t* bytes = header_.bytesAt(position, 6);
        if (!bytes)
            break;
        const CoffLineEntry entry(bytes, header_.bigEndian());
        std::uint32_t address = function.value(), number = baseLine;
        if (k > 0) {
            if (entry.lineNumber() == 0)
                break;
            address = entry.address();
            // Entry lines count from 1 at the base line: base 10 and entry 3 give 12.
            number = baseLine + entry.lineNumber() - 1;
        }
        recordStart("Line", ++state_.lineCounter);
        field("address", prefix + oxfPadded(address));
        field("number", std::to_string(number & 0xFFFF));
        if (state_.currentSource != -1)
            field("source", "@Source." + std::to_string(state_.currentSource));
        if (state_.moduleOverride != -1)
            field("module", "@Module." + std::to_string(state_.moduleOverride));
        out_.line("}");
    }
}

const char* TiCoffConverter::openBlock(const TiCoffSymbol& entry) {
    if (walk_.blocks.size() >= TiCoffWalk::MaxBlocks)
        return "Block nesting too deep";
    // The index is taken on opening but the record is written on closing, so an inner block's
    // record comes before its parent's although its index is higher.
    const std::int32_t index = ++state_.blockCounter;
    walk_.blocks.push_back(
        {index, entry.value(), walk_.currentBlock, state_.moduleOverride, bankOfEntry(header_, entry)});
    walk_.currentBlock = index;
    return nullptr;
}

const char* TiCoffConverter::closeBlock(const TiCoffSymbol& entry) {
    if (walk_.blocks.empty())
        return "Wrong block nesting";
    const TiCoffWalk::OpenBlock block = walk_.blocks.back();
    walk_.blocks.pop_back();
    // The closing value is taken as the address after the block, so the end is inclusive: 0x120 in
    // bank 3 gives 0x3011F.
    std::uint32_t begin = block.begin, end = entry.value() - 1;
    if (block.bank != 0xFFFF) {
        begin |= std::uint32_t(block.bank & 0x7FFF) << 16;
        end |= std::uint32_t(block.bank & 0x7FFF) << 16;
    }
    // armCodeAttributesNoted reads this range when endFunction writes the function, so the block
    // must close first.
    walk_.lastBlockBegin = begin;
    walk_.lastBlockEnd = end;
    walk_.currentBlock = block.parent;
    // Inner blocks close first, so the counter steps back in turn: with block 5 holding block 6,
    // closing both leaves it at 4.
    if (walk_.savedFunction.sectionNumber() == -1) {
        // An absolute function has no blocks: the index is given out again.
        if (block.index == state_.blockCounter)
            --state_.blockCounter;
        return nullptr;
    }
    recordStart("Block", block.index);
    field("blkbegin", oxfHex(begin));
    field("blkend", oxfHex(end));
    if (block.parent != -1)
        field("parent", "@Block." + std::to_string(block.parent));
    if (block.moduleOverride != -1)
        field("module", "@Module." + std::to_string(block.moduleOverride));
    out_.line("}");
    return nullptr;
}

const char* TiCoffConverter::endFunction(TiCoffSymbol& ef) {
    if (header_.targetFlags().arm && ef.auxLine() == 0)
        walk_.endOfFunction = true;
    walk_.lineOffset = 0;
    // On ARM the attributes must outlast this point, since writeSymbolEnd still has to write them
    // and then clears them.
    if (!header_.targetFlags().arm)
        walk_.functionAttributes = 0;
    if (const char* error = closeBlock(ef))
        return error;
    if (walk_.savedFunction.sectionNumber() != -1) {
        // writeSymbol takes a modifiable entry, so it gets a copy. The function's own block is
        // closed by now, so the record names the enclosing one.
        TiCoffSymbol function = walk_.savedFunction;
        writeSymbol(function, CoffKindFunction);
    }
    return nullptr;
}
