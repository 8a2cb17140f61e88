#pragma once
// The rows of the call-stack window: one per frame of the target's unwinder, innermost first, with the
// function and offset, the source position and the address, refilled when the target's state or frame
// age moved. The window is a thin view over it; a double-click asks the target's other windows to show
// a row's address.

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivStack/KivStackFrame.h"
#include "core/KivGate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct KivCallStackRow {
    std::string location;
    std::string source;
    std::string address;
};

class KivCallStackRows {
public:
    KivCallStackRows();

    // The refresh check of the window's timer: true when the list was filled again.
    bool refreshCheck();
    // Fills the list from the unwinder and selects the innermost frame again.
    void updateList();
    const std::vector<KivCallStackRow>& rows() const { return rows_; }
    std::uint32_t lastAge() const { return lastAge_; }

    // Asks the windows of the view's target to show the row's address; false when nothing was sent.
    bool showLocation(std::size_t row, const std::string& title);
    // The linear address of an Address text: segment and offset ("0x1234:0x0010") or a plain number.
    static std::optional<std::uint32_t> addressOf(const std::string& text);
    // The windows of the same target: "T1:*" for a title "T1:Callstack", else "*".
    static std::string focusPattern(const std::string& title);
    // The widths of the Location, Source and Address columns when the window is first laid out, for a
    // list that shows width pixels: two tenths, six tenths less the width of a digit, and two tenths.
    // Where the widest location or address (or its heading) needs more than its share, that column takes
    // what it lacks from the source column, the address first, as long as the source column keeps half
    // its share: a source position reads with its path shortened, a cut address or function does not.
    static std::array<int, 3> columnWidths(int width, int charWidth, const std::array<int, 3>& needed);
    // A Source text ({"path"}@line) as it fits width, measured by measure: it gives up the start of its
    // path, whole folders first and then the start of the file name, each replaced by "...", but never
    // its line; unchanged when it fits or is no source position.
    static std::string shortenSource(const std::string& text, int width,
                                     const std::function<int(const std::string&)>& measure);

    KivGate<KivStackFrame> stackGate;
    KivGate<CpuAddressUniverse> addrUnivGate;

private:
    KivCallStackRow rowAt(KivStackFrame& stack, std::uint32_t pc);

    std::vector<KivCallStackRow> rows_;
    std::uint32_t lastAge_ = 0;
};
