#pragma once
// The text of a mouse selection over the terminal's lines: cells in line-buffer coordinates, tabs
// expanded as they are shown, rows joined with "\n".

#include <string>

#include "ui/LineBuffer.h"

// From (startColumn, startRow) to (endColumn, endRow) in reading order; the end cell itself is not
// taken. Rows past the last line are left out.
std::string terminalSelectionText(ui::LineBuffer& lines, int startColumn, int startRow, int endColumn,
                                  int endRow, int tabWidth);

// A line as it is shown: every tab becomes blanks up to the next multiple of tabWidth, at least one.
std::string expandTabs(std::string_view text, int tabWidth);
