#pragma once
// What the breakpoints dialog shows and does, without widgets: every code breakpoint of the target as an
// address expression (a symbol, a source line, a symbol with an offset, an address), the editing of that
// list and its application to the target's debug-resource layer in one step. Any server may be missing.

#include <cstdint>
#include <string>
#include <vector>

#include "KivCode/KivBreakpointTexts.h"
#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivDrm/KivLoDrm.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivSym/KivSymBase.h"
#include "core/KivGate.h"

class KivBreakpointsModel {
public:
    enum class Icon { Stop, Exclamation };
    class Host {
    public:
        virtual void message(const std::string& text, const std::string& caption, Icon icon) = 0;
        // "&View at": the code windows are to show the linear address.
        virtual void codeFocus(std::uint32_t linear) = 0;

    protected:
        ~Host() = default;
    };

    static constexpr const char* addRow = " ---- ADD NEW BREAKPOINT ----";

    explicit KivBreakpointsModel(Host* host = nullptr);

    // The entry text of a breakpoint at the address.
    std::string entryText(std::uint32_t address);
    // The list of the layer's breakpoints and the add row; line 0 selected, "Apply" disabled.
    void load();
    void select(int index);
    void remove();
    void removeAll();
    // The entry's text changed (typed, or chosen from its list).
    void edit(const std::string& text);
    // 1 when the target now holds exactly the listed breakpoints.
    int apply();
    void viewAt();
    // The dialog goes: the add row is not part of the list any more.
    void destroy();

    KivGate<KivLoDrm> drm{"KivBreakpoints-drm"};
    KivGate<KivSymBase> symbols{"KivBreakpoints-symbols"};
    KivGate<CpuAddressUniverse> addrUniv{"KivBreakpoints-addrUniv"};
    KivGate<KivEval> eval{"KivBreakpoints-eval"};
    KivGate<KivState> state{"KivBreakpoints-state"};
    KivGate<KivLoCpu> cpu{"KivBreakpoints-cpu"};

    std::vector<std::string> lines;
    int selected = -1;
    std::string entryTextValue;
    bool applyEnabled = false, removeEnabled = false, removeAllEnabled = false, viewAtEnabled = false;

private:
    bool isAddRow(int index) const {
        return index >= 0 && index == static_cast<int>(lines.size()) - 1 && lines.back() == addRow;
    }
    bool evaluate(const std::string& text, std::uint32_t& linear);
    // The layer's user breakpoints in ascending order.
    static std::vector<std::uint32_t> listedAddresses(KivLoDrm& layer);

    Host* host_;
};

inline constexpr const char* cannotCalculateAddress = "Cannot calculate address";
inline constexpr const char* cannotValidateBreakpoints = "Cannot validate breakpoints";
