/*
 * Turns the layout text of a status window into placed words, and each word into a pixel
 * rectangle. scanStatusLayout walks the text once and keeps the words of usable length with their
 * line and columns; statusCellRect then scales one of them to the window area. measureStatusLayout
 * reads the same text on its own to find the size it needs.
 */
#include "KivStatus/StatusLayout.h"

#include <cctype>

#include "core/KivframeDebug.h"

namespace {

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.';
}

} // namespace

StatusGrid scanStatusLayout(std::string_view text) {
    StatusGrid grid;
    const std::size_t firstBreak = text.find('\n');
    grid.width = static_cast<int>(firstBreak == std::string_view::npos ? text.size() : firstBreak);
    int row = 0;
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        std::size_t column = 0;
        while (column < line.size()) {
            if (line[column] == ' ') {
                ++column;
                continue;
            }
            std::size_t n = 0;
            while (column + n < line.size() && isWordChar(line[column + n]))
                ++n;
            if (n == 0) {
                // Neither a word nor a blank: an empty word that places nothing.
                ++column;
                continue;
            }
            if (n > statusMaxWord) {
                KIV_LOG(2, "Status layout word longer than 79 characters refused: " +
                               std::string(line.substr(column, 20)) + "...");
                column += n;
                continue;
            }
            std::size_t end = column + n;
            while (end < line.size() && line[end] == '_')
                ++end;
            // "AX__ BX" gives AX the columns 0 to 4 and BX 5 to 7; the underscores widen AX and
            // start no word of their own.
            grid.words.push_back(
                {std::string(line.substr(column, n)), row, static_cast<int>(column), static_cast<int>(end)});
            // The character right after the word is passed over; the rest of its "_" run are empty words.
            column += n + 1;
        }
        // The last line counts even when it is empty, so a text that ends in a line feed has one
        // more row, as in measureStatusLayout.
        ++row;
        if (lineEnd == text.size())
            break;
        lineStart = lineEnd + 1;
    }
    grid.lines = row;
    return grid;
}

StatusRect statusCellRect(const StatusGrid& grid, const StatusLayoutWord& word, const StatusRect& area,
                          int baseWidth, int baseHeight) {
    const int width = grid.width > 0 ? grid.width : 1;
    const int lines = grid.lines > 0 ? grid.lines : 1;
    StatusRect cell;
    // Two cells that meet at a column get the same edge, as both compute it alike. Columns 5 to 9
    // of 80 in an area 800 wide run from 50 to 90.
    cell.left = area.left + (area.right - area.left) * word.start / width;
    cell.right = area.left + (area.right - area.left) * word.end / width;
    cell.top = area.top + (area.bottom - area.top) * word.line / lines;
    cell.bottom = area.top + (area.bottom - area.top) * (word.line + 1) / lines;
    // With a base height of 16 the limit is 20, so a cell 30 high keeps 20 and moves down 5 to
    // stay centred.
    const int tallest = baseHeight * 5 / 4;
    if (cell.bottom - cell.top > tallest) {
        cell.top += (cell.bottom - cell.top - tallest) / 2;
        cell.bottom = cell.top + tallest;
    }
    // Edges inside the area give up a quarter of the base width, which leaves a gap between
    // neighbours; edges on the area's border stay.
    if (cell.left > area.left)
        cell.left += baseWidth / 4;
    if (cell.right < area.right)
        cell.right -= baseWidth / 4;
    return cell;
}

StatusRect measureStatusLayout(std::string_view text, int baseWidth, int baseHeight) {
    const std::size_t firstBreak = text.find('\n');
    const int columns = static_cast<int>(firstBreak == std::string_view::npos ? text.size() : firstBreak);
    int lines = 1;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return {0, 0, baseWidth * columns, baseHeight * lines};
}

// 1 and 8 bits both give 2 characters, 16 bits give 4, 28 give 6 and 32 give 7.
int statusEditDigits(int bits) {
    int digits = (bits + 3) / 4;
    if (digits < 2)
        ++digits;
    if (digits > 6)
        --digits;
    return digits;
}
