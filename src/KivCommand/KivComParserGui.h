#pragma once
// The command set "Graphical user interface": opens, closes, moves, sizes, shows, hides and tiles
// windows by title, updates and refreshes them, sets how the windows follow the target's state, opens
// the text editor, lists the main window's children, manages the hot-key sets and the colours and quits
// the program:
//
//     WINOPEN T1:memory 10 10      WINTILE V      REFRESH MODE DISABLE      WINORDER      EDIT a.mac
//
// Every window operation goes through the GUI-request gate, so this set knows no window; without a GUI
// manager behind the gate a command does nothing and is not recognised.

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "KivCommand/KivComParser.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"

class KivGuiRequests;

class KivComParserGui : public KivComParser {
public:
    explicit KivComParserGui(std::string_view name);
    ~KivComParserGui() override;

    std::int32_t executeCommand(const char* tag, KivCommandParams& params, KivCommandInput* input,
                                std::ostream* out) override;
    // Also connects the target's run state and CPU layer.
    void connectLinks(const KivCommandLinks& links) override;

    // REFRESH MODE STOP: a refresh stops a running CPU around the update. Shared by every set of the
    // process; off at start.
    static std::atomic<std::uint32_t> refreshStop;

    KivGate<KivState> stateGate;
    KivGate<KivLoCpu> cpuGate;

private:
    std::int32_t refresh(KivGuiRequests& gui, std::ostream& out);
    std::int32_t refreshMode(const char* mode, std::ostream& out);
    // CUSTOMIZE: the hot-key sets and the colour editor.
    std::int32_t customize(KivGuiRequests& gui, const std::string& command, KivCommandParams& params,
                           std::ostream& out);
};
