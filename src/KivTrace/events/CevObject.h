#pragma once
// One event object of a layout: a copy of an object record of the events description, with its place on
// the canvas, its current value and, for a comparator, its match list.

#include <cstdint>
#include <string>
#include <vector>

#include "KivTrace/events/CevServMatch.h"
#include "KivTrace/events/CevValueList.h"
#include "core/DefTree.h"

// The kinds, numbered as the description's record names are listed in CevObject::kindNames.
enum CevKind : std::uint32_t {
    CevCanvas = 0,
    CevGroup = 1,
    CevOut = 2,
    CevIn = 3,
    CevBreak = 4,
    CevEditBox = 5,
    CevCheckBox = 6,
    CevValue = 7,
    CevInfo = 8,
    CevOr = 9,
    CevAnd = 10,
    CevText = 11,
    CevButton = 12,
    CevMatch = 13,
    CevComboBox = 14,
};

// What the window shows of an object that has a control; the engine keeps it so that a window only
// mirrors it.
struct CevControl {
    bool present = false;
    bool enabled = true;
    std::string text;                // an edit box's text
    bool checked = false;            // a check box
    std::vector<CevValueItem> items; // a combo box's list
    std::int32_t selected = -1;      // the selected item, -1 none
};

struct CevObject {
    static constexpr std::uint32_t NotAvailable = 0x01;
    static constexpr std::uint32_t NotDrawn = 0x02;
    static constexpr std::uint32_t DirectionUp = 1, DirectionDown = 2, DirectionLeft = 4, DirectionRight = 8;
    static constexpr std::int32_t InitialMatchCapacity = 20;

    // The description's record name of a kind, null for the canvas or a number beyond the kinds.
    static const char* kindName(std::uint32_t kind);

    std::uint32_t kind = CevCanvas;
    std::uint32_t id = 0;
    std::uint32_t value = 0;
    std::uint32_t defaultValue = 0;
    std::string defaultText;
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    std::int32_t ax = 0, ay = 0;
    std::uint32_t direction = 0;
    std::int32_t parent = 0; // index of the parent; the canvas is its own parent
    std::string name;
    bool hasConditions = false;
    DefHandle record = 0;
    DefHandle layout = 0; // the placing "Layout" record, 0 when none places it
    std::vector<std::int32_t> dependents;
    std::vector<std::int32_t> dependencies;
    bool visiting = false;
    CevControl control;
    std::string text;
    bool disabledByCondition = false;
    bool exclusive = false;
    std::uint32_t option = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0xFFFFFFFFu;
    std::int32_t patternBits = 0;
    std::int32_t matchCapacity = InitialMatchCapacity;
    std::vector<CevServMatch> matches;
    std::int32_t copyCount = 1;
    std::int32_t copyIndex = 0;

    bool isInput() const { return kind == CevIn || kind == CevBreak || kind == CevOr || kind == CevAnd; }
    bool isOutput() const { return kind == CevOut || kind == CevOr || kind == CevAnd || kind == CevMatch; }
    bool isControl() const { return kind == CevEditBox || kind == CevComboBox || kind == CevCheckBox; }
};
