// A CPU definition's text compiled as the program compiles definitions, the status window's cells built
// from its Register and Status records, their rows linked and every word of the layout placed.

#include "KivStatus/KivStatusModel.h"
#include "KivStatus/StatusCellTable.h"
#include "KivStatus/StatusLayout.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
    DefComp tree;
    if (tree.Compile(&scan))
        return 0;
    // One file serves as the "cpu", "ui" and "emu" trees; every Memory name is a space of its own.
    const StatusCellTable table = buildStatusCells(&tree, &tree, &tree, [](std::string_view name) {
        return static_cast<std::int32_t>(name.size() % 25);
    });
    KivStatusModel model;
    model.buildRows(table.definitions);
    model.refresh();
    const StatusGrid grid = scanStatusLayout(table.layout);
    const StatusRect area = measureStatusLayout(table.layout, 6, 13);
    for (const StatusLayoutWord& word : grid.words)
        statusCellRect(grid, word, area, 6, 13);
    for (const auto& row : model.rows())
        if (row->hasEdit)
            model.editCommitted(KivStatusModel::firstCellId, row->editText);
    return 0;
}
