#pragma once
// The 80186 memory map as the mapper window shows and edits it: which 256-byte blocks of the 1 MB space
// the emulator's own memory serves and which the target's, as rows at a chosen resolution. Block
// states come from the data source's attribute words and go back as attribute changes.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/KivGate.h"

class KivDataSrc;

class KivMapperModel {
public:
    static constexpr int blockCount = 4096;
    static constexpr std::uint32_t blockSize = 256;
    static constexpr int maxResolution = 8;
    // Attribute-name table entries of user and emulator memory.
    static constexpr std::int32_t userMemoryIndex = 3;
    static constexpr std::int32_t emulatorMemoryIndex = 4;

    KivMapperModel();
    ~KivMapperModel();

    KivGate<KivDataSrc>& dataSrcGate() { return dataSrc_; }

    // 1 emulator memory, 0 user memory; 0xFF (counted as emulator memory) until the first read.
    std::vector<std::uint8_t> blockMap;
    std::uint32_t attrAge = 0;
    int resolution = 0; // 0 (64K rows) to 8 (256-byte rows)
    int listResolution = -1;

    int rowCount() const { return 1 << (resolution + 4); }
    int blocksPerRow() const { return blockCount / rowCount(); }
    // "%05X - %05X\t%s": first and last address and "ICE", "USR" or "mix".
    std::string rowText(int row) const;
    const std::vector<std::string>& rows() const { return rows_; }
    // Whether the block is emulator memory as the view counts it.
    bool isEmulator(int block) const { return blockMap[static_cast<std::size_t>(block)] != 0; }

    // Reads every block's state; false without a data source.
    bool readMap();
    // Sets the blocks of the rows to the state and writes the map; false without a data source.
    bool setSelected(const std::set<int>& rows, std::uint8_t state);
    // The rows' texts at the present resolution.
    void rebuildList();
    // Timer: reads the map again when the attribute age grew; whether it did.
    bool refreshIfChanged();

    // A double click on a row: toggles an all-ICE or all-user row, splits a mixed one (the row to put
    // the caret on then, or -1 when nothing happened).
    int rowAction(int row);

private:
    bool writeMap();
    // Fills blockMap from the source the key holds.
    void readBlocks(KivDataSrc& source);

    KivGate<KivDataSrc> dataSrc_{"KivMapper-dataSrc"};
    std::vector<std::string> rows_;
};
