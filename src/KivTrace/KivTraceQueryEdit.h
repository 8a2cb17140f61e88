#pragma once
// What the trace query dialog does, without a window: the list of conditions with one line each, the
// selected entry with its condition type and its three texts, which controls a field of that kind
// enables, the enumeration names offered for A and B, and the check at OK. The dialog only mirrors this
// state into its controls and hands the user's changes back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivTrace/KivTraceCursor.h"
#include "KivTrace/KivTraceQuery.h"
#include "core/KivGate.h"

class KivTraceQueryEdit {
public:
    // entries is the caller's copy; the field descriptions are read through the gate when needed.
    KivTraceQueryEdit(KivGate<KivTraceCursor>& cursorGate, std::vector<KivTraceQuery> entries)
        : gate_(cursorGate), entries_(std::move(entries)) {}

    const std::vector<KivTraceQuery>& entries() const { return entries_; }
    std::vector<std::string> lines() const;

    // -1 deselects; the radio index, the texts and the choices follow the entry.
    void select(std::int32_t line);
    std::int32_t selected() const { return selected_; }
    // A click on a radio button: the selected entry's type.
    void setType(std::int32_t type);
    // Typing in the mask, A or B.
    void setTexts(const std::string& mask, const std::string& a, const std::string& b);
    // An item picked from the A or B list.
    void chooseA(const std::string& text);
    void chooseB(const std::string& text);

    struct Controls {
        std::array<bool, KivTraceQuery::typeCount> radio{};
        bool a = false;
        bool b = false;
        bool mask = false;
    };
    Controls controls() const { return controls_; }
    std::int32_t radioIndex() const { return radio_; }
    const std::string& maskText() const { return mask_; }
    const std::string& aText() const { return a_; }
    const std::string& bText() const { return b_; }
    // The names of an enumeration field, in table order, for both lists; empty for other kinds.
    const std::vector<std::string>& choices() const { return choices_; }

    // OK: compiles every entry in order; the text of the box that keeps the dialog open ("name: \"expr\""),
    // or nothing when it may close. An entry that finds no evaluator does not stop it.
    std::optional<std::string> accept();

    static constexpr const char* errorCaption = "Cannot evaluate this expression - please correct!";

private:
    void updateControls();

    KivGate<KivTraceCursor>& gate_;
    std::vector<KivTraceQuery> entries_;
    std::int32_t selected_ = -1;
    std::int32_t radio_ = -1;
    std::uint32_t fieldKind_ = 0;
    std::string mask_;
    std::string a_;
    std::string b_;
    std::vector<std::string> choices_;
    Controls controls_;
};
