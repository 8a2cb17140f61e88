#pragma once
// The text of a text window: lines in order, one attribute byte (colour or style code) per character, and
// 16 bytes of data per line that the window may use as it likes. The terminal writes into it with
// typewriter rules; code and memory windows build their pages from whole lines. The store never drops
// old lines by itself.
//
// Every write takes an attribute source: an array with one byte per character of the text, or
// defaultAttributeSource(), which gives every character written the default attribute.
//
// Memory is reserved before anything changes, so a write that cannot have its memory fails and leaves
// the text and the index as they were.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ui {

class LineBuffer {
public:
    static constexpr std::uint32_t initialCapacity = 10240;
    static constexpr std::int32_t initialIndexCapacity = 500;
    static constexpr std::size_t lineDataSize = 16;

    LineBuffer();
    virtual ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    void clear();

    // The line made current; the end position lineCount() gives an empty current line; -1 for others.
    int seekLine(int line);
    const char* getCurrentText() const { return text_ + currentOffset_; }
    const std::uint8_t* getCurrentAttributes() const { return attributes_ + currentOffset_; }
    int getCurrentLength() const { return currentLength_; }
    int getCurrentLine() const { return currentLine_; }
    // The current line's 16 bytes of line data; null when the current line is not a stored line.
    std::uint8_t* getCurrentLineInfo();
    int getMaxLineLength() const;

    // Typewriter output: CR, LF and backspace act, other characters overwrite at the column. The change
    // of the line count, 0 for an empty text, -1 when memory cannot be had.
    int putText(std::string_view text, const std::uint8_t* attributes);
    // The number of lines added, -1 on failure.
    int appendLine(std::string_view text, const std::uint8_t* attributes);
    int insertLine(int line, std::string_view text, const std::uint8_t* attributes);
    int deleteLines(int first, int count);
    // Operations on the current line (seekLine).
    int deleteInLine(int column, int count);
    int insertInLine(int column, std::string_view text, const std::uint8_t* attributes);
    int appendToCurrent(std::string_view text, const std::uint8_t* attributes);
    int replaceInLine(int column, int count, std::string_view text, const std::uint8_t* attributes);

    void setDefaultAttribute(std::uint8_t attribute) { defaultAttribute_ = attribute; }
    const std::uint8_t* defaultAttributeSource() const { return &defaultAttribute_; }

    int lineCount() const { return lineCount_; }
    std::uint32_t used() const { return used_; }
    std::uint32_t capacity() const { return capacity_; }
    int indexCapacity() const { return indexCapacity_; }
    bool lastLineComplete() const { return lastLineComplete_; }
    int cursorColumn() const { return cursorColumn_; }
    // The offset of a line in the text (line = lineCount() gives the end), for checks.
    std::uint32_t lineOffset(int line) const { return index_[line].offset; }

protected:
    // Raw memory for the text area and the index; null when none can be had. Tests override it.
    virtual void* allocate(std::size_t bytes);

private:
    struct IndexRecord {
        std::uint32_t offset;
        std::uint8_t data[lineDataSize];
    };

    bool growText(std::size_t needed);
    bool growIndex(std::int64_t newCount);
    int copyIn(std::uint32_t offset, std::string_view text, const std::uint8_t* attributes);
    void insertBytes(std::uint32_t offset, std::size_t n);
    void eraseBytes(std::uint32_t offset, std::uint32_t n);
    // Re-indexes the lines from first on, walking the text from its offset. Records for added lines
    // open at openAt (cleared line data); removed lines take their records from first on.
    void updateIndex(int first, std::uint32_t offset, int newCount, int openAt);
    bool isStoredLine() const { return currentLine_ >= 0 && currentLine_ < lineCount_; }
    int lengthFrom(std::uint32_t offset) const;

    std::uint32_t capacity_ = 0;
    char* text_ = nullptr;
    std::uint8_t* attributes_ = nullptr;
    std::uint32_t used_ = 0;
    std::uint8_t defaultAttribute_ = 0;
    std::int32_t indexCapacity_ = 0;
    IndexRecord* index_ = nullptr;
    std::int32_t lineCount_ = 0;
    std::int32_t currentLine_ = 0;
    std::int32_t currentLength_ = 0;
    std::uint32_t currentOffset_ = 0;
    bool lastLineComplete_ = true;
    std::int32_t cursorColumn_ = -1;
    std::int32_t maxLengthCache_ = -1;
};

} // namespace ui
