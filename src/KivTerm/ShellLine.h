#pragma once
// Small text helpers of the line executor and the shell's own commands.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

class ShellVarStore;

// Every line is read and prepared within this many characters, terminator included.
inline constexpr std::size_t shellLineSize = 2000;

// The execution delay of every shell in milliseconds (EXECDELAY); 0 at program start.
extern std::atomic<std::int32_t> shellExecDelay;

bool isShellBlank(char c);

// Reads one line of at most size - 1 characters; the rest of a longer line is skipped up to its line
// feed, and cut, when given, tells whether anything but blanks was dropped. Trailing line feeds,
// carriage returns and blanks are removed. False when nothing could be read.
bool readLine(std::istream& in, std::string& line, std::size_t size = shellLineSize, bool* cut = nullptr);
// 1 when the line begins with the word, without regard to case, followed by its end, a blank or ";".
int matchWord(std::string_view line, std::string_view word);
// Whether the text begins with the prefix, without regard to case.
bool startsWithCaseless(std::string_view text, std::string_view prefix);
// The position after the first word and the blanks after it.
std::size_t skipWord(std::string_view line);
// Skips blanks; a label word begins with a letter or "[" and runs to the next blank. The position after
// it, or npos when there is none.
std::size_t readLabelWord(std::string_view text, std::string& word);
// Cuts the line at the first ";" that does not follow "\" and removes the blanks before that point and
// at the end.
void stripComment(std::string& line);
// Words at blanks; a word beginning with a double quote runs to the next one, without the quotes. Keeps
// at most max words and ignores the rest; returns the number of words found.
int splitArgs(std::string_view line, std::vector<std::string>& words, int max);
// Sets $$cmderror to "1" and returns 1 for a failed result (below 0), else 0.
int setCmdError(int result, ShellVarStore& locals);
void waitExecDelay();
// Removes every ESC "[" digits and the character after them; a lone ESC stays.
void stripEscapes(std::string& text);
// A measured value with an optional "m" or "u" prefix and "A" or "V" unit: the characters consumed, or
// 0 or the negative count of blanks skipped when no number follows.
int parseMeasurement(std::string_view text, double& value);
// The local time as the session log and its messages show it: "%m/%d/%y %H:%M:%S".
std::string shellTimeStamp();
