#pragma once
// One source text in memory for the source views: read whole once, indexed by line, with a map of
// syntax classes (see tokenizeLine) built on first use in one pass from the top, because a block
// comment flows from line to line.
//
//     SourceFile file;
//     if (file.open(path) == 0 && file.lineText(41) != nullptr)
//         show(file.getLineText(), file.getLineAttributes());

#include <cstdint>
#include <string>
#include <vector>

// Classes of the attribute map, one byte per character.
enum SourceClass : std::uint8_t {
    SourcePlain = 0,
    SourceKeyword = 1, // also a preprocessor directive with its '#'
    SourceComment = 2,
    SourceString = 3,
    SourceNumber = 4,
    SourceOperator = 5,
    SourceChar = 6,
};

// Classifies one line of C or C++ (text up to its terminating zero) into attributes, one byte per
// character. state is 0, or 2 inside a block comment, as the line before left it; the result is the
// state for the next line. extraKeywords is a null-terminated list or null.
int tokenizeLine(int state, const char* text, std::uint8_t* attributes, const char* const* extraKeywords);

class SourceFile {
public:
    SourceFile() = default;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // 0; -1 when a file is already open; -2 when it cannot be read (or changed while it was read);
    // -3 when memory runs out. After a failure the object stays closed.
    int open(const std::string& path);
    // 0, or -1 when nothing was open.
    int close();
    bool isOpen() const { return open_; }
    // Null while closed.
    const char* getPath() const { return open_ ? path_.c_str() : nullptr; }
    int getLineCount() const { return lineCount_; }
    int getCurrentLine() const { return currentLine_; }

    // 0 when the line was in range, 1 when it was clamped to the first or last line, -1 (line 0) when
    // the file is closed or empty.
    int gotoLine(int line);
    int moveLines(int delta) { return gotoLine(currentLine_ + delta); }
    int prevLine() { return moveLines(-1); }
    int nextLine() { return moveLines(1); }

    // The current line without its line end; valid while the file is open.
    const char* getLineText();
    const std::uint8_t* getLineAttributes();
    // The same for line n; null when there is no such line.
    const char* lineText(int line);
    const std::uint8_t* lineAttributes(int line);

private:
    bool open_ = false;
    int currentLine_ = 0;
    int lineCount_ = 0;
    std::vector<char> text_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint8_t> attributes_;
    std::string path_;
};
