#pragma once
// The code window's breakpoints and run control, without widgets: toggling a breakpoint on a row, its
// attributes through the attribute dialog, clearing all, running to a row ("go till"), setting the
// program counter to a row and bringing it into view. Rows are the window model's; breakpoints live in
// the debug-resource layer, the program counter and the run state in the CPU layer. A change marks the
// target state, which every code window sees at its next timer tick.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "KivCode/KivBreakpointTexts.h"
#include "KivCode/KivBrkAttrEditModel.h"
#include "KivCode/KivCodeViewModel.h"
#include "platform/MessageSink.h"

class IOrvEmu;

// What a refused breakpoint change shows, when the emulator asks for its refusals to be shown
// (KivSetCallback(-1, 0) answers 1): its error text, or the fallback when it has none. Nothing otherwise.
std::optional<std::string> emulatorRefusalText(IOrvEmu* emulator, const char* fallback);

class KivCodeBreakpoints {
public:
    // What the operations need of the window.
    class Host {
    public:
        virtual int messageBox(const platform::MessageRequest& request) = 0;
        // Runs the attribute dialog over the model; true when it closed with OK.
        virtual bool editAttributes(KivBrkAttrEditModel& dialog) = 0;
        // The breakpoint markers changed: the window paints again.
        virtual void breakpointsShown() = 0;

    protected:
        ~Host() = default;
    };

    // Attribute and capability bits of a code breakpoint.
    enum : std::uint32_t { Present = 0x01, Monitor = 0x02, Software = 0x04, Hardware = 0x08 };
    // The state change of a breakpoint change: the breakpoint category and the window-update bit.
    static constexpr std::uint32_t breakpointsChanged = 0x80000008u;

    KivCodeBreakpoints(KivCodeViewModel& view, Host* host) : view_(view), host_(host) {}

    // The first row at or below row that has an address, -1 when there is none.
    int addressRow(int row) const;
    void toggleBreakpoint(int row);
    // 1 when the layer set (attribute not 0) or cleared the breakpoint; a refusal is reported only
    // where the emulator asks for it.
    int setBreakpoint(std::uint32_t linear, std::uint32_t attribute);
    // On contextRow when it is 0 or more, else on the cursor row.
    void editBreakpoint();
    void clearAllBreakpoints();
    void goTill(int row);
    void setPcAtCursor();
    void viewAtPc(int flags);

    // The update rules of the menu commands.
    bool cpuStopped();
    bool canSetPc();
    bool drmConnected();
    bool hasBreakpoints();
    bool canEditAttributes();

    // The margin row pressed and not yet released, -1 when none.
    int pendingMarginRow = -1;
    // The row last right-clicked in the text area, -1 when none.
    int contextRow = -1;
    // The text and the target name of a refusal to show; by default the code target's emulator answers.
    using RefusalSource =
        std::function<std::optional<std::pair<std::string, std::string>>(const char* fallback)>;
    RefusalSource refusal;

private:
    bool running();
    std::uint32_t capability();
    void markChanged();
    void reportRefusal(const char* fallback);

    KivCodeViewModel& view_;
    Host* host_;
};

inline constexpr const char* maxBreakpointsText = "Max number of breakpoints reached";
inline constexpr const char* cannotSetBreakpointText = "Cannot set breakpoint";
inline constexpr const char* cannotRunToCursorText = "Cannot run to cursor";
