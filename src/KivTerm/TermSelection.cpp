/*
 * Cuts selected text out of a line buffer row by row, expanding tabs first so that columns count
 * cells as shown.
 */
#include "KivTerm/TermSelection.h"

#include <algorithm>

std::string expandTabs(std::string_view text, int tabWidth) {
    const std::size_t width = static_cast<std::size_t>(std::max(1, tabWidth));
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // With width 8, "ab" and a tab add 8 - 2 = 6 blanks; at column 8 a tab adds a full 8. The
        // width is at least 1, which keeps the modulo defined.
        if (c == '\t')
            shown.append(width - shown.size() % width, ' ');
        else
            shown += c;
    }
    return shown;
}

std::string terminalSelectionText(ui::LineBuffer& lines, int startColumn, int startRow, int endColumn,
                                  int endRow, int tabWidth) {
    endRow = std::min(endRow, lines.lineCount() - 1);
    std::string text;
    for (int row = std::max(0, startRow); row <= endRow; ++row) {
        lines.seekLine(row);
        const std::string line = expandTabs(
            std::string_view(lines.getCurrentText(), static_cast<std::size_t>(lines.getCurrentLength())),
            tabWidth);
        const auto length = static_cast<int>(line.size());
        const int from = row == startRow ? std::max(0, startColumn) : 0;
        // Columns 1 to 3 of "hello" give "el"; an end beyond the text stops at its length.
        const int to = row == endRow ? std::min(std::max(0, endColumn), length) : length;
        if (row != startRow)
            text += '\n';
        if (from < to)
            text.append(line, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    }
    return text;
}
