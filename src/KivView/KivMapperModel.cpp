/*
 * Keeps one state byte for each 256-byte block of the 1 MB space, formats those bytes as row texts
 * and sends edits back as attribute changes. Reading runs from the source's attribute words into
 * blockMap, and rebuildList then turns blockMap into rows_. An edit reads the blocks afresh, lays
 * the new state over the chosen rows and writes the whole map. attrAge keeps the source's age at
 * the last read, which lets the timer skip maps that have not changed. The source is reached
 * through a key on the gate, and an empty key ends the operation with false.
 */
#include "KivView/KivMapperModel.h"

#include <cstdio>

#include "KivDataSrc/KivDataSrc.h"

KivMapperModel::KivMapperModel() : blockMap(blockCount, 0xFF) {}

KivMapperModel::~KivMapperModel() {
    dataSrc_.disconnect();
}

// At resolution 0 a row spans 4096 / 16 = 256 blocks, so row 1 reads "10000 - 1FFFF". The end
// address is the next row's start less one.
std::string KivMapperModel::rowText(int row) const {
    const int per = blocksPerRow();
    bool emulator = false;
    bool user = false;
    for (int b = row * per; b < (row + 1) * per; ++b)
        (isEmulator(b) ? emulator : user) = true;
    const char* state = emulator && user ? "mix" : emulator ? "ICE" : "USR";
    char text[32];
    std::snprintf(text, sizeof text, "%05X - %05X\t%s", static_cast<unsigned>(row * per) * blockSize,
                  static_cast<unsigned>((row + 1) * per) * blockSize - 1, state);
    return text;
}

void KivMapperModel::readBlocks(KivDataSrc& source) {
    // The age is taken before the words, so a change arriving after this point still looks newer
    // at the next tick.
    attrAge = source.getAttrKivAsk(0, 0);
    const std::uint16_t emulator = source.getAttrMask(emulatorMemoryIndex);
    for (int b = 0; b < blockCount; ++b) {
        std::uint16_t word = 0;
        // A block whose attribute cannot be read counts as user memory.
        const bool known = source.getAttr(static_cast<std::uint32_t>(b) * blockSize, 1, &word) != 0;
        blockMap[static_cast<std::size_t>(b)] = known && (word & emulator) != 0 ? 1 : 0;
    }
}

bool KivMapperModel::readMap() {
    KivKey<KivDataSrc> source{dataSrc_};
    if (!source)
        return false;
    readBlocks(*source);
    return true;
}

bool KivMapperModel::writeMap() {
    KivKey<KivDataSrc> source{dataSrc_};
    if (!source)
        return false;
    const std::uint16_t user = source->getAttrMask(userMemoryIndex);
    const std::uint16_t emulator = source->getAttrMask(emulatorMemoryIndex);
    // Each pass finds the longest run s to t of equal blocks and sends it as one change with an
    // inclusive end address. With blocks 0 to 255 emulator and the rest user, that makes two
    // calls: 00000-0FFFF and 10000-FFFFF.
    for (int s = 0; s < blockCount;) {
        int t = s;
        while (t + 1 < blockCount &&
               blockMap[static_cast<std::size_t>(t + 1)] == blockMap[static_cast<std::size_t>(s)])
            ++t;
        source->changeAttr(static_cast<std::uint32_t>(s) * blockSize,
                           static_cast<std::uint32_t>(t) * blockSize + blockSize - 1, user | emulator,
                           blockMap[static_cast<std::size_t>(s)] == 1 ? emulator : user);
        s = t + 1;
    }
    return true;
}

bool KivMapperModel::setSelected(const std::set<int>& rows, std::uint8_t state) {
    KivKey<KivDataSrc> source{dataSrc_};
    if (!source)
        return false;
    // The map on screen may be up to a timer tick old: a MAP command may have changed blocks since.
    // Writing that old map back would undo the command, so the user's change goes onto the map as the
    // source holds it now.
    readBlocks(*source);
    const int per = blocksPerRow();
    for (int row : rows)
        for (int b = row * per; b < (row + 1) * per && b < blockCount; ++b)
            if (b >= 0)
                blockMap[static_cast<std::size_t>(b)] = state;
    // This key is still held while writeMap takes its own, so the gate has to allow nesting.
    // attrAge stays at its value from before the write.
    return writeMap();
}

void KivMapperModel::rebuildList() {
    const int n = rowCount();
    // A new resolution changes the row count, so the old texts are dropped; otherwise only texts
    // that differ are replaced.
    if (resolution != listResolution) {
        rows_.clear();
        rows_.reserve(static_cast<std::size_t>(n));
    }
    for (int i = 0; i < n; ++i) {
        std::string text = rowText(i);
        if (static_cast<std::size_t>(i) < rows_.size()) {
            if (rows_[static_cast<std::size_t>(i)] != text)
                rows_[static_cast<std::size_t>(i)] = std::move(text);
        } else {
            rows_.push_back(std::move(text));
        }
    }
    listResolution = resolution;
}

bool KivMapperModel::refreshIfChanged() {
    {
        // The key lives only in this block, so it is released before readMap takes another.
        KivKey<KivDataSrc> source{dataSrc_};
        if (!source || source->getAttrKivAsk(0, 0) <= attrAge)
            return false;
    }
    if (!readMap())
        return false;
    rebuildList();
    return true;
}

int KivMapperModel::rowAction(int row) {
    if (row < 0 || row >= rowCount())
        return -1;
    const std::string text =
        static_cast<std::size_t>(row) < rows_.size() ? rows_[static_cast<std::size_t>(row)] : rowText(row);
    // The text on screen decides, not blockMap; "mix" contains neither word and falls through to
    // the split.
    if (text.find("ICE") != std::string::npos || text.find("USR") != std::string::npos) {
        setSelected({row}, text.find("ICE") != std::string::npos ? 0 : 1);
        rebuildList();
        return row;
    }
    if (resolution >= maxResolution)
        return -1;
    ++resolution;
    rebuildList();
    // Each row splits in two: mixed row 3 at resolution 0 becomes rows 6 and 7, and 6 is returned.
    return 2 * row;
}
