#pragma once
// The instrument panel without its window: its settings and controls, the design, test and run states,
// the update cycle, the commands it sends into one target's command chain and the drop rules. The view
// shows what this decides: its messages, its beeps and its repaints.

#include "KivCommand/KivCommand.h"
#include "Nyxel/PanelFile.h"
#include "core/KivGate.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KivManager;

class IPPanelModel {
public:
    struct Message {
        std::string text;
        std::string title;
    };

    // `iconSize` is the system icon's size: the controls' size unit is a quarter of it, the grid half.
    explicit IPPanelModel(PanelSize iconSize);
    ~IPPanelModel();
    IPPanelModel(const IPPanelModel&) = delete;
    IPPanelModel& operator=(const IPPanelModel&) = delete;

    // Sends "NYXEL ..." texts to the target's main command handler; the answer is its output.
    bool execCommand(std::string_view command, std::string& answer);

    // Run: finds the target (the only active one when none is named) and attaches the command gate.
    bool run(KivManager& manager);
    void stop();
    void test();
    bool isRunning() const { return running; }
    bool isTesting() const { return testing; }

    void updatePanel(bool suspend);
    // The refresh after a stop of the CPU: an update when the CPU is stopped, then "GO" when asked for.
    void refresh();

    // `execute` and `updateValue` of a control, which reaches the target through this panel.
    bool execute(IPControlModel& control, std::string_view text, bool suspend, bool updateAfter);
    bool updateValue(IPControlModel& control);
    // Clicks in test and run state.
    void clickButton(IPControlModel& control, bool shiftOrCtrl);
    void clickToggle(IPControlModel& control, bool shiftOrCtrl);

    bool acceptsDrop() const { return !running && !testing; }
    // A palette drop; null (and a beep) for a kind outside 0 to 9 or a refused drop.
    IPControlModel* dropKind(std::int32_t kind, std::int32_t x, std::int32_t y);
    // A dropped text becomes an LCD showing it; null for a refused drop or a text that is no expression.
    IPControlModel* dropText(std::string_view text, std::int32_t x, std::int32_t y);
    // Whether a text may stand in "NYXEL %s" as a value: no line break or separator adds a command.
    static bool isSafeValueExpression(std::string_view text);

    void toggleGrid();
    bool gridOn() const { return settings.gridCx != 1; }
    // The copied control as the clipboard carries it.
    std::vector<std::uint8_t> copyControl(const IPControlModel& control) const;
    std::unique_ptr<IPControlModel> takeControl(const IPControlModel* control);

    PanelFile toFile() const;
    void loadFile(PanelFile file);

    PanelSize sizeUnit() const { return {iconSize_.cx / 4, iconSize_.cy / 4}; }

    IPPanelSettings settings;
    std::vector<std::unique_ptr<IPControlModel>> controls;
    KivGate<KivCommand> commandGate{"IPPanelDoc-kivCommand"};
    std::string title;
    bool modified = false;

    // What the view shows; tests record them.
    std::function<void(const Message&)> showMessage;
    std::function<void()> beep;
    std::function<void()> repaint;
    std::function<void(bool on, std::uint32_t period)> setUpdateTimer;

private:
    void tell(std::string text, std::string caption);
    void setModeAll(std::int32_t mode);
    bool bracketed(const std::function<bool()>& body, bool suspend);

    PanelSize iconSize_;
    bool running = false;
    bool testing = false;
    bool connected_ = false;
};
