#pragma once
// printf-style formatting into an owned text, for the short report and log lines of the modules.

#include <string>

// Replaces `text` with the formatted arguments; a result longer than FORMAT_STRING_LIMIT - 1 characters
// is cut there.
constexpr int FORMAT_STRING_LIMIT = 2000;
void formatString(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// As formatString with a work buffer of FORMAT_TEXT_BUFFER bytes; the result is kept below
// FORMAT_TEXT_LIMIT characters.
constexpr int FORMAT_TEXT_BUFFER = 4096;
constexpr int FORMAT_TEXT_LIMIT = 4048;
void formatText(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
