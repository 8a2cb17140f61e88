#pragma once
// The text grid of a status window: lines of equal width in which each cell is named by a word where it
// stands, a run of "_" after the word widening its cell. Turns the grid into cell rectangles.

#include <string>
#include <string_view>
#include <vector>

struct StatusRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const StatusRect&) const = default;
};

// A word of the grid: its line and its columns [start, end), the "_" run after it included.
struct StatusLayoutWord {
    std::string word;
    int line = 0;
    int start = 0;
    int end = 0;
    bool operator==(const StatusLayoutWord&) const = default;
};

struct StatusGrid {
    int width = 0; // characters of the first line
    int lines = 1;
    std::vector<StatusLayoutWord> words;
};

// The longest word the grid gives a meaning; a longer one is refused (logged) and places nothing.
constexpr std::size_t statusMaxWord = 79;

StatusGrid scanStatusLayout(std::string_view text);

// The rectangle of a word's cell inside the area, for the dialog base unit width and height.
StatusRect statusCellRect(const StatusGrid& grid, const StatusLayoutWord& word, const StatusRect& area,
                          int baseWidth, int baseHeight);

// What the layout text needs: base width times the characters of its first line, base height times its
// lines.
StatusRect measureStatusLayout(std::string_view text, int baseWidth, int baseHeight);

// The characters a value edit of that many bits is wide: one per four bits, one more when that is below
// 2, one fewer when it is above 6 (the edit's frame takes about one character).
int statusEditDigits(int bits);
