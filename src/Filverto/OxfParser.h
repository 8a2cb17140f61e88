#pragma once
// The syntax of OXF text: records "Table.index{ field=value; ... }" checked against the schema, with
// every value handed to a record sink. Without a sink the parser is a pure syntax check.

#include "Filverto/OxfSchema.h"

#include "KivDb/ByteBuffer.h"
#include "core/TxtScan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OxfRecordSink {
public:
    virtual ~OxfRecordSink() = default;
    // Each returns null or a message.
    virtual const char* beginRecord(const char* table, std::int64_t index) = 0;
    virtual const char* setValue(const char* field, int offset, std::uint32_t value) = 0;
    virtual const char* setString(const char* field, int offset, const char* text) = 0;
    // form: -1 plain, 1 segment:offset, 2 bank; space -1 when none was given.
    virtual const char* setAddress(const char* field, int offset, int space, int form,
                                   std::uint32_t value) = 0;
    virtual const char* setBinary(const char* field, int offset, int lengthOffset, const std::uint8_t* bytes,
                                  std::uint32_t length) = 0;
    virtual const char* endRecord() = 0;
};

class OxfParser {
public:
    OxfParser(const char* text, std::size_t length, OxfRecordSink* sink);

    // Null at the end of the text, "" after a complete record, else a message whose "%s" stands for
    // messageArgument().
    const char* parseRecord();
    const char* parseField(const OxfTableDesc& table);
    const std::string& messageArgument() const { return argument_; }
    std::int64_t currentLine() const { return lineBase_ + scan_.line; }
    // Where the parser stands in the text.
    const char* position() const { return scan_.pos; }
    // The message with its argument put in.
    std::string formatMessage(const char* message) const;

    // Record indexes stay below this bound, so that no text makes a table larger than the records it
    // could hold (each takes at least as many characters as "Line.0{}") and a small gap.
    std::uint64_t indexLimit() const { return length_ / 8 + 1024; }

    // Lets the parser read on into text appended behind what it was given: the same buffer, longer. The
    // length counts from the start of the whole text.
    void extend(std::size_t length);
    // Goes on in a new buffer holding the whole text from origin on, origin being where the parser
    // stands; what it read before is no longer looked at. Lines are counted on.
    void restart(const char* text, std::size_t origin);
    // Counts lines on from the given one: a text read in pieces, each by a parser of its own, gives the
    // lines of the whole text.
    void setLine(std::int64_t line);
    // The buffer holding the text from origin on has moved to text.
    void rebase(const char* text);
    // Where the parser stands in the whole text.
    std::size_t offset() const { return origin_ + std::size_t(scan_.pos - text_); }
    // For a text still being written: called, once, where the parser would otherwise decide something
    // from where the text so far ends (its end, a bound taken from its length). It waits for the whole
    // text and extends the parser to it, so that every decision is the one the whole text gives.
    void setWholeTextWait(std::function<void()> wait) { wholeTextWait_ = std::move(wait); }

private:
    const char* fail(const char* message, const std::string& argument = {});
    int token();
    // The token read by the tokenizer itself.
    int slowToken();
    // The token's text: the given bytes and a terminator.
    void setText(const char* from, std::size_t length);
    // The scanner moved to a token that starts at p, on the given line and column.
    void startToken(const char* p, std::int32_t line, std::int32_t column);
    bool isChar(char c) const { return scan_.kind == TxtChar && scan_.text[0] == c; }
    bool isInteger() const { return scan_.kind == TxtDecimal || scan_.kind == TxtNumber; }
    // The table and field named by the current token, or none / -1.
    const OxfTableDesc* findTable();
    int findField(const OxfTableDesc& table);
    // Where the given character stands when the text at p spells the name right before it, or null.
    const char* spelledAt(const char* name, char after, const char* p) const;
    std::uint32_t tokenValue() const { return std::uint32_t(scan_.value.number); }
    // The integer token's value, or the message when it does not fit a field's 32 bits.
    const char* readInteger(std::uint32_t& value);
    // Moves the tokenizer's 32-bit line count into the parser's own before it could run over.
    void foldLines();
    // A field value taken in one pass, or not taken (nothing consumed) where the tokens must read it.
    struct QuickField {
        bool taken = false;
        const char* message = nullptr; // the sink's refusal
    };
    QuickField quickField(const OxfFieldDesc& field);
    // The value of a name in an enumeration list, as oxfFindEnum finds it. A field has the same few
    // names record after record: the item a list gave last is tried first, by its exact spelling.
    bool findEnum(const OxfEnumItem* list, const char* name, std::uint32_t& value);
    // A field's value as quickValue takes it.
    struct QuickValue {
        std::uint32_t value = 0;
        std::uint32_t number = 0; // the last number read, which the scanner keeps
        bool numbered = false;
        int space = -1;
        const char* text = nullptr; // a string's bytes in the text, and their count
        std::size_t length = 0;
    };
    // The value of the field that starts at p (just behind its "="), when it has one of the shapes writers
    // write, up to the ";" behind it; its ";", or null for any other shape. The scanner's token text is
    // used for names on the way.
    const char* quickValue(const OxfFieldDesc& field, const char* p, QuickValue& taken);
    // The sink's answer to the value.
    const char* handOn(const OxfFieldDesc& field, const QuickValue& taken);
    // The end of the name at p when the given character follows it right away and the tokenizer would
    // take it as one token; the name put into the token's text. Null otherwise.
    const char* quickName(const char* p, char after);
    // The table of the record whose "Table.N{" comes next, written as writers write it (the index a plain
    // number within the bound, "{" right behind it), found as findTable finds it: the scanner moved onto
    // the "{" as the tokens would move it. Null, and nothing moved, for any other shape.
    const OxfTableDesc* quickHeader(std::uint32_t& index);
    // The rest of a record from its "{" on, when it is written as writers write it: each field
    // "name=value;" on a line of its own, its name found as findField finds it, its value in a shape
    // quickValue takes, and "}" at the start of the line after. The values go to the sink only once the
    // whole record has been read; a record of any other shape is left to the tokens from its "{", the
    // scanner not moved. The sink's refusal is returned as message.
    struct QuickRecord {
        bool taken = false;
        const char* message = nullptr;
    };
    QuickRecord quickRecord(const OxfTableDesc& table, std::int64_t index);
    // The scanner where reading the record token by token stands when the sink refuses the field with
    // the given place among the record's fields, or the record itself (-1): the record read again, from
    // its "{" and without the sink.
    void standAtRefusal(const OxfTableDesc& table, int refused);
    // The value after a field's "=" up to and past its ";".
    const char* parseValue(const OxfFieldDesc& field);
    // Each reads a value of its field kind: a message ends the field as it is; `message` is otherwise
    // the sink's answer, which the field fails with.
    struct ValueReader {
        const char* (OxfParser::*read)(const OxfFieldDesc& field, const char*& message);
        bool readsNext; // false where the reader reads the token after the value itself
    };
    const char* referenceValue(const OxfFieldDesc& field, const char*& message);
    const char* typeValue(const OxfFieldDesc& field, const char*& message);
    const char* enumerationValue(const OxfFieldDesc& field, const char*& message);
    const char* numberValue(const OxfFieldDesc& field, const char*& message);
    const char* stringValue(const OxfFieldDesc& field, const char*& message);
    const char* binaryValue(const OxfFieldDesc& field, const char*& message);
    const char* addressValue(const OxfFieldDesc& field, const char*& message);
    const char* cpuAddressValue(const OxfFieldDesc& field, const char*& message);
    const char* parseReference(const OxfFieldDesc& field, const char* table, std::uint32_t& value);
    const char* parseBinary(const OxfFieldDesc& field);
    // Where the next token is a string that the tokenizer would take as it stands (no escape, doubled
    // quote or control byte, short enough, closed before the end of the text so far): the scanner moved
    // onto it as the tokenizer would move, and its first byte; its closing quote at `close`. Null, and
    // nothing moved, for any other token.
    const char* plainStringAhead(const char*& close);
    const char* parseAddress(const OxfFieldDesc& field);

    // False when the whole text is there already.
    bool awaitWholeText();

    TxtScan scan_;
    std::function<void()> wholeTextWait_;
    const char* text_;
    std::size_t origin_ = 0;    // where text_ lies in the whole text
    std::int64_t lineBase_ = 0; // lines before the tokenizer's line 1
    std::size_t length_;
    OxfRecordSink* sink_;
    std::string argument_;
    std::string decoded_; // the text of the last string field
    ByteBuffer binary_;   // every byte of a block is written before it is handed on

    // Writers repeat one order of tables and of fields record after record: what followed last time
    // is tried first, spelled exactly as the format spells it, before a name is looked up.
    static constexpr int PredictedFields = 16;
    const OxfTableDesc* lastTable_ = nullptr;
    int lastField_ = -1;
    signed char nextField_[PredictedFields][PredictedFields + 1];
    struct LastEnum {
        const OxfEnumItem* list = nullptr;
        const OxfEnumItem* item = nullptr;
    };
    LastEnum lastEnums_[4];
    // The fields of a record quickRecord reads, kept until the record's end.
    static constexpr int MostQuickFields = 2 * PredictedFields;
    const OxfFieldDesc* quickFields_[MostQuickFields];
    QuickValue quickValues_[MostQuickFields];
};
