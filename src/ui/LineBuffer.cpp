/*
 * Stores lines of text in one block, each ended by a zero byte, with an attribute byte for each
 * text byte in the second half of the same block. An index holds each line's start offset and its
 * line data, plus a closing record whose offset is used_. Edits make room first, then move and
 * fill bytes, and last call updateIndex, which finds the offsets again from the zero bytes. The
 * in-line edits work on the line chosen by seekLine. putText treats its input as terminal output
 * and may leave the last line open for the next call to continue.
 */
#include "ui/LineBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ui {

namespace {

// Counts zero bytes as well as line feeds, because copyIn turns both into line ends.
int countLineEnds(std::string_view text) {
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == 0; }));
}

} // namespace

LineBuffer::LineBuffer() {
    void* area = allocate(2 * std::size_t{initialCapacity});
    // One record more than the capacity, for the closing record behind the last line.
    void* records = allocate(sizeof(IndexRecord) * (initialIndexCapacity + 1));
    // The destructor does not run when a constructor throws, so whichever block was obtained is
    // freed here.
    if (area == nullptr || records == nullptr) {
        std::free(area);
        std::free(records);
        throw std::bad_alloc();
    }
    capacity_ = initialCapacity;
    text_ = static_cast<char*>(area);
    attributes_ = static_cast<std::uint8_t*>(area) + capacity_;
    indexCapacity_ = initialIndexCapacity;
    index_ = static_cast<IndexRecord*>(records);
    std::memset(index_, 0, sizeof(IndexRecord) * (initialIndexCapacity + 1));
    clear();
}

LineBuffer::~LineBuffer() {
    std::free(text_);
    std::free(index_);
}

void* LineBuffer::allocate(std::size_t bytes) {
    return std::malloc(bytes);
}

// Keeps both blocks for reuse. A cursor column of -1 stands for the end of the line, and with the
// last line marked complete the next putText starts a new one.
void LineBuffer::clear() {
    used_ = 0;
    lineCount_ = 0;
    index_[0].offset = 0;
    currentLine_ = 0;
    currentLength_ = 0;
    currentOffset_ = 0;
    lastLineComplete_ = true;
    cursorColumn_ = -1;
    maxLengthCache_ = -1;
}

// Runs to the next zero byte, or to the end of the used bytes if there is none. The offset must
// not exceed used_.
int LineBuffer::lengthFrom(std::uint32_t offset) const {
    const void* end = std::memchr(text_ + offset, 0, used_ - offset);
    return end == nullptr ? static_cast<int>(used_ - offset)
                          : static_cast<int>(static_cast<const char*>(end) - (text_ + offset));
}

int LineBuffer::seekLine(int line) {
    if (line >= 0 && line < lineCount_) {
        currentLine_ = line;
        currentOffset_ = index_[line].offset;
        // The terminator is not counted: offsets 0 and 6 give a length of 5. For the last line the
        // closing record supplies the second offset.
        currentLength_ = static_cast<int>(index_[line + 1].offset - currentOffset_ - 1);
        return line;
    }
    // The position just behind the last line is accepted as an empty line, though it has no stored
    // text.
    if (line == lineCount_) {
        currentLine_ = line;
        currentOffset_ = used_;
        currentLength_ = 0;
        return line;
    }
    currentLine_ = 0;
    currentLength_ = 0;
    return -1;
}

std::uint8_t* LineBuffer::getCurrentLineInfo() {
    return isStoredLine() ? index_[currentLine_].data : nullptr;
}

int LineBuffer::getMaxLineLength() const {
    if (maxLengthCache_ >= 0)
        return maxLengthCache_;
    int longest = 0;
    for (int i = 0; i < lineCount_; ++i)
        longest = std::max(longest, static_cast<int>(index_[i + 1].offset - index_[i].offset - 1) - 1);
    return longest;
}

// The spare 2048 bytes save a copy on each small addition: needing 5000 gives a capacity of 7048
// and a block of 14096. On failure the old block stays in use.
bool LineBuffer::growText(std::size_t needed) {
    if (needed <= capacity_)
        return true;
    if (needed + 2048 > 0x7FFFFFFFu)
        return false;
    const auto newCapacity = static_cast<std::uint32_t>(needed + 2048);
    auto* area = static_cast<char*>(allocate(2 * std::size_t{newCapacity}));
    if (area == nullptr)
        return false;
    std::memcpy(area, text_, used_);
    // The attributes start at the new capacity, so they are copied separately, and before the old
    // block that holds them is freed.
    std::memcpy(area + newCapacity, attributes_, used_);
    std::free(text_);
    text_ = area;
    attributes_ = reinterpret_cast<std::uint8_t*>(area) + newCapacity;
    capacity_ = newCapacity;
    return true;
}

bool LineBuffer::growIndex(std::int64_t newCount) {
    if (newCount <= indexCapacity_)
        return true;
    // With capacity 1000, growing from 990 to 1010 lines gives 1000 + 20 + 100 = 1120.
    const std::int64_t newCapacity = indexCapacity_ + (newCount - lineCount_) + 100;
    if (newCapacity > 0x7FFFFFFF / static_cast<std::int64_t>(sizeof(IndexRecord)))
        return false;
    auto* records = static_cast<IndexRecord*>(allocate(sizeof(IndexRecord) * (newCapacity + 1)));
    if (records == nullptr)
        return false;
    // The copy includes the closing record; the records behind it are zeroed.
    std::memcpy(records, index_, sizeof(IndexRecord) * (lineCount_ + 1));
    std::memset(records + lineCount_ + 1, 0, sizeof(IndexRecord) * (newCapacity - lineCount_));
    std::free(index_);
    index_ = records;
    indexCapacity_ = static_cast<std::int32_t>(newCapacity);
    return true;
}

// Fills space the caller has already opened and returns the number of line ends written. It adds
// no terminator after the text. The address of defaultAttribute_ means one attribute for the whole
// text; any other pointer must supply one byte per character.
int LineBuffer::copyIn(std::uint32_t offset, std::string_view text, const std::uint8_t* attributes) {
    int ends = 0;
    const bool single = attributes == &defaultAttribute_;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == 0) {
            text_[offset + i] = 0;
            attributes_[offset + i] = 0;
            ++ends;
        } else {
            text_[offset + i] = c;
            attributes_[offset + i] = single ? defaultAttribute_ : attributes[i];
        }
    }
    return ends;
}

// The gap keeps its old bytes until the caller fills it, and the capacity must have been grown
// beforehand. The offsets in the index are out of date until updateIndex runs.
void LineBuffer::insertBytes(std::uint32_t offset, std::size_t n) {
    std::memmove(text_ + offset + n, text_ + offset, used_ - offset);
    std::memmove(attributes_ + offset + n, attributes_ + offset, used_ - offset);
    used_ += static_cast<std::uint32_t>(n);
}

void LineBuffer::eraseBytes(std::uint32_t offset, std::uint32_t n) {
    if (n == 0 || offset + n > used_)
        return;
    std::memmove(text_ + offset, text_ + offset + n, used_ - offset - n);
    std::memmove(attributes_ + offset, attributes_ + offset + n, used_ - offset - n);
    used_ -= n;
}

// Expects the text to be edited already and lineCount_ still to be the old count. Records from
// openAt on move up to make room for new ones with cleared line data; on removal, the records
// behind the removed ones slide down to first. Offsets are then worked out again from first to the
// end.
void LineBuffer::updateIndex(int first, std::uint32_t offset, int newCount, int openAt) {
    const int d = newCount - lineCount_;
    if (d > 0) {
        std::memmove(index_ + openAt + d, index_ + openAt, sizeof(IndexRecord) * (lineCount_ - openAt));
        for (int i = openAt; i < openAt + d; ++i)
            std::memset(index_[i].data, 0, lineDataSize);
    } else if (d < 0) {
        std::memmove(index_ + first, index_ + first - d, sizeof(IndexRecord) * (lineCount_ + d - first));
    }
    lineCount_ = newCount;
    std::uint32_t walk = offset;
    for (int i = first; i < newCount; ++i) {
        index_[i].offset = walk;
        if (walk < used_)
            walk += static_cast<std::uint32_t>(lengthFrom(walk)) + 1;
    }
    if (walk != used_)
        std::fputs("ERROR in update_lines - not terminated correcly\n", stderr);
    // The closing record is not moved above, so it is written anew each time.
    index_[newCount].offset = used_;
}

// Returns the change in the number of lines, or -1 when there is no room, before anything is
// written.
int LineBuffer::putText(std::string_view text, const std::uint8_t* attributes) {
    if (text.empty())
        return 0;
    const int feeds = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    if (!growText(std::size_t{used_} + text.size() + 1) || !growIndex(std::int64_t{lineCount_} + feeds + 1))
        return -1;

    const bool wasComplete = lastLineComplete_;
    int startLine = lineCount_;
    std::uint32_t lineStart = used_;
    int length = 0;
    // An open line is continued from its own start; used_ counts its terminator, hence the - 1.
    if (!wasComplete) {
        startLine = lineCount_ - 1;
        lineStart = index_[startLine].offset;
        length = static_cast<int>(used_ - 1 - lineStart);
    }
    const std::uint32_t startOffset = lineStart;
    // The open line may have been shortened since the last call, so a column beyond it falls back
    // to its end.
    int column = (cursorColumn_ < 0 || cursorColumn_ > length) ? length : cursorColumn_;
    const bool single = attributes == &defaultAttribute_;

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Backspace only moves the column, except that a blank at the very end is removed: "ab "
        // becomes "ab".
        if (c == 8) {
            if (column > 0)
                --column;
            if (column + 1 == length && text_[lineStart + column] == ' ')
                --length;
        } else if (c == 13) {
            // Later characters overwrite the line in place and the rest remains: "100%" followed
            // by "\r50" reads "500%".
            column = 0;
        } else if (c == 10) {
            // The line ends at its full length, not at the column, so text right of the cursor is
            // kept.
            text_[lineStart + length] = 0;
            attributes_[lineStart + length] = 0;
            lineStart += static_cast<std::uint32_t>(length) + 1;
            length = 0;
            column = 0;
            lastLineComplete_ = true;
        } else {
            text_[lineStart + column] = c;
            attributes_[lineStart + column] = single ? defaultAttribute_ : attributes[i];
            if (++column > length)
                length = column;
            lastLineComplete_ = false;
        }
    }
    text_[lineStart + length] = 0;
    attributes_[lineStart + length] = 0;
    // After a line feed, lineStart is already past the last terminator; an open line still has to
    // count its own.
    used_ = lineStart + static_cast<std::uint32_t>(length) + (lastLineComplete_ ? 0 : 1);
    cursorColumn_ = (!lastLineComplete_ && column < length) ? column : -1;

    // On a complete buffer "abc\nde" adds 1 + 1 = 2 lines; a following "f\n" closes the open line
    // and adds 1 - 1 = 0.
    const int change =
        feeds + (wasComplete && !lastLineComplete_ ? 1 : 0) - (!wasComplete && lastLineComplete_ ? 1 : 0);
    // An open line keeps its line data: the records of new lines open behind the old ones.
    updateIndex(startLine, startOffset, lineCount_ + change, lineCount_);
    return change;
}

int LineBuffer::appendLine(std::string_view text, const std::uint8_t* attributes) {
    // Text appended to an open line joins it instead of starting a new one, and that line becomes
    // the current line.
    if (!lastLineComplete_) {
        lastLineComplete_ = true;
        cursorColumn_ = -1;
        seekLine(lineCount_ - 1);
        return insertInLine(currentLength_, text, attributes);
    }
    // The added terminator ends one more line: "ab\n" gives "ab" and an empty line, so 2.
    const int ends = countLineEnds(text) + 1;
    if (!growText(std::size_t{used_} + text.size() + 1) || !growIndex(std::int64_t{lineCount_} + ends))
        return -1;
    const std::uint32_t start = used_;
    copyIn(start, text, attributes);
    text_[start + text.size()] = 0;
    attributes_[start + text.size()] = 0;
    used_ += static_cast<std::uint32_t>(text.size()) + 1;
    updateIndex(lineCount_, start, lineCount_ + ends, lineCount_);
    return ends;
}

int LineBuffer::insertLine(int line, std::string_view text, const std::uint8_t* attributes) {
    if (line == lineCount_)
        return appendLine(text, attributes);
    if (line < 0 || line > lineCount_)
        return -1;
    const int ends = countLineEnds(text) + 1;
    if (!growText(std::size_t{used_} + text.size() + 1) || !growIndex(std::int64_t{lineCount_} + ends))
        return -1;
    const std::uint32_t offset = index_[line].offset;
    insertBytes(offset, text.size() + 1);
    copyIn(offset, text, attributes);
    text_[offset + text.size()] = 0;
    attributes_[offset + text.size()] = 0;
    // Records open at the line itself, so the line that was there moves down together with its
    // data.
    updateIndex(line, offset, lineCount_ + ends, line);
    return ends;
}

int LineBuffer::deleteLines(int first, int count) {
    if (first < 0 || count < 1 || first + count > lineCount_)
        return -1;
    const std::uint32_t from = index_[first].offset;
    const bool removesLast = first + count == lineCount_;
    // The closing record makes this index valid even when the last line goes.
    eraseBytes(from, index_[first + count].offset - from);
    updateIndex(first, from, lineCount_ - count, first);
    // Every line before the last is complete, so the next putText must start a new line.
    if (removesLast) {
        lastLineComplete_ = true;
        cursorColumn_ = -1;
    }
    return count;
}

// A negative count deletes to the end of the line. The terminator is out of reach, so lines never
// merge here.
int LineBuffer::deleteInLine(int column, int count) {
    if (!isStoredLine() || column < 0 || column > currentLength_)
        return -1;
    if (count < 0)
        count = currentLength_ - column;
    if (column + count > currentLength_)
        return -1;
    const std::uint32_t lineStart = index_[currentLine_].offset;
    eraseBytes(lineStart + static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(count));
    updateIndex(currentLine_, lineStart, lineCount_, currentLine_ + 1);
    currentLength_ -= count;
    return 1;
}

// A line end in the text splits the line: "x\ny" at column 2 of "abcd" gives "abx" and "ycd" and
// returns 2. The first part stays current and keeps the line data, since new records open behind
// it.
int LineBuffer::insertInLine(int column, std::string_view text, const std::uint8_t* attributes) {
    if (text.empty())
        return 0;
    if (!isStoredLine() || column < 0 || column > currentLength_)
        return -1;
    const int ends = countLineEnds(text);
    if (!growText(std::size_t{used_} + text.size()) || !growIndex(std::int64_t{lineCount_} + ends))
        return -1;
    const std::uint32_t lineStart = index_[currentLine_].offset;
    const std::uint32_t at = lineStart + static_cast<std::uint32_t>(column);
    insertBytes(at, text.size());
    copyIn(at, text, attributes);
    updateIndex(currentLine_, lineStart, lineCount_ + ends, currentLine_ + 1);
    currentLength_ = lengthFrom(lineStart);
    return ends + 1;
}

int LineBuffer::appendToCurrent(std::string_view text, const std::uint8_t* attributes) {
    return insertInLine(currentLength_, text, attributes);
}

int LineBuffer::replaceInLine(int column, int count, std::string_view text, const std::uint8_t* attributes) {
    if (!isStoredLine() || column < 0 || count < 0 || column + count > currentLength_)
        return -1;
    const int ends = countLineEnds(text);
    if (!growText(std::size_t{used_} - count + text.size()) || !growIndex(std::int64_t{lineCount_} + ends))
        return -1;
    const std::uint32_t lineStart = index_[currentLine_].offset;
    const std::uint32_t at = lineStart + static_cast<std::uint32_t>(column);
    // Erasing comes first because only the net size was reserved; inserting first could run past
    // the capacity.
    eraseBytes(at, static_cast<std::uint32_t>(count));
    insertBytes(at, text.size());
    copyIn(at, text, attributes);
    updateIndex(currentLine_, lineStart, lineCount_ + ends, currentLine_ + 1);
    currentLength_ = lengthFrom(lineStart);
    return ends + 1;
}

} // namespace ui
