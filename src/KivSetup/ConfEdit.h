#pragma once
// The emulator configuration editor without its window: the variables a DEF description lists (with the
// single bits of a packed value described in a second DEF file), their values read and written through a
// value source, the check of a typed value, and what the editor's list shows and does on OK or Cancel.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DefTree.h"

class ConfEdSource;
class DefManager;

struct ConfEditVariable {
    std::string name;
    int type = 3; // ConfEdit::Type
    int minimumCount = 0;
    int maximumCount = 1;
    std::string pattern;
    std::uint16_t attributes = 0;
    std::string help;
    bool decimal = false;
    std::string separator = " ";
    std::string errorMessage;
    bool inUse = false;
    int state = 0; // ConfEdit::State
    std::string defaultText;
    int level = 0; // 0 listed, ConfEdit::HiddenLevel not listed
    std::uint32_t bitMask = 0;
    std::string parent;
};

class ConfEdit {
public:
    enum Type { Byte = 0, Word = 1, Dword = 2, String = 3, Bit = 4 };
    enum Attribute : std::uint16_t { Read = 1, Write = 2, Append = 4, Required = 8 };
    enum State { Unchanged = 0, Changed = 1, NotSet = 2 };
    static constexpr int MaxVariables = 256;
    static constexpr int HiddenLevel = 5;
    static constexpr std::size_t MaxValueText = 255;

    explicit ConfEdit(std::string title = {});

    const std::string& title() const { return title_; }
    // The description: the record whose "Variable" children list the variables, the root when 0. The tree
    // must outlive the editor.
    void setDefinition(const DefTree* tree, DefHandle record = 0);
    void setSource(ConfEdSource* source) { source_ = source; }
    // Where the bit descriptions of a "bitsbydeffile" variable are loaded; the program's own when unset.
    void setDefManager(const DefManager* manager) { manager_ = manager; }

    // Builds the table; false with the reason in `error`.
    bool init(std::string& error);

    int count() const { return static_cast<int>(variables_.size()); }
    const ConfEditVariable& variable(int i) const { return variables_.at(static_cast<std::size_t>(i)); }

    // The value of variable i as text; false when the source gives none.
    bool getValue(int i, std::string& text) const;
    void setValue(int i, const std::string& text);
    // Whether a typed text is a value variable i may take.
    bool checkValue(int i, std::string_view text) const;
    // The text shown when checkValue refuses.
    std::string refusalMessage(int i) const;

    // The editor's list: one row per listed variable, row i showing variable i.
    void loadRows();
    int rowCount() const { return static_cast<int>(rows_.size()); }
    const std::string& rowValue(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    bool canEdit(int row) const;
    bool isBitRow(int row) const;
    // After the value dialog's OK; true when the row changed.
    bool editRow(int row, const std::string& text);
    // A double click on a bit row.
    void toggleRow(int row);
    bool changed() const { return changed_; }
    // OK: false with the message when a required value is missing (nothing written then); else the result
    // text is built, the values are written and the rows removed.
    bool accept(std::string& message);
    void cancel() { rows_.clear(); }
    const std::string& resultText() const { return result_; }

private:
    std::string title_;
    const DefTree* tree_ = nullptr;
    DefHandle record_ = 0;
    ConfEdSource* source_ = nullptr;
    const DefManager* manager_ = nullptr;
    std::vector<ConfEditVariable> variables_;
    std::vector<std::string> rows_;
    bool changed_ = false;
    std::string result_;

    bool addVariable(DefHandle record, std::string& error);
    bool addBits(ConfEditVariable& packed, DefHandle edit, std::string& error);
    int findByName(const std::string& name) const;
    bool readSource(const std::string& name, std::string& text, std::size_t limit) const;
    bool readPacked(const ConfEditVariable& bit, unsigned long& value) const;
};
