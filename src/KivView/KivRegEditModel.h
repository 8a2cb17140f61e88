#pragma once
// The bit-field editor without widgets: one register value edited as a hexadecimal or decimal number, bit
// by bit or field by field, checked against the register's size. It never reads or writes the target.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/IRegManager.h"

class KivRegEditModel {
public:
    struct FieldDef {
        RegFieldDef def;
        int bits = 0; // 0: the field gets no control
    };
    // An entry of the information selector: the register's help (-1) or a field's (its number).
    struct InfoEntry {
        std::string text;
        int item = -1;
    };

    // Without a manager or register record the value is edited as 32 bits, without bits or fields.
    void init(IRegManager* manager, int regIndex, std::uint32_t value);

    std::uint32_t value() const { return value_; }
    int size() const { return size_; }
    bool readOnly() const { return readOnly_; }
    bool hasManager() const { return hasRecord_; }
    const RegDef& def() const { return def_; }
    // "Editing value of register" or the read-only caption, then a blank and the name.
    std::string caption() const;
    const std::vector<FieldDef>& fields() const { return fields_; }
    const std::vector<InfoEntry>& infoEntries() const { return info_; }
    std::string infoText(int item) const;

    std::string hexText() const;
    std::string decimalText() const;
    bool bit(int bit) const { return bit >= 0 && bit < 32 && ((value_ >> bit) & 1u) != 0; }
    std::string fieldText(int field) const;
    bool fieldBit(int field) const;

    // Each returns the error message when the text is refused; the value then stays unchanged.
    std::optional<std::string> setHexText(const std::string& text);
    std::optional<std::string> setDecimalText(const std::string& text);
    std::optional<std::string> setFieldText(int field, const std::string& text);
    void setBit(int bit, bool on);
    void setFieldBit(int field, bool on);

private:
    IRegManager* manager_ = nullptr;
    int regIndex_ = -1;
    bool hasRecord_ = false;
    bool readOnly_ = false;
    RegDef def_{};
    int size_ = 32;
    std::uint32_t value_ = 0;
    std::vector<FieldDef> fields_;
    std::vector<InfoEntry> info_;
};

// A hexadecimal text: blanks, an optional "0x", at least one digit, blanks; the value saturates above
// 2^64 - 1 so that any number of digits still compares as too big.
std::optional<std::uint64_t> parseRegisterHex(const std::string& text);
