/*
 * Runs a panel's controls against a target and keeps the list of controls while the panel is
 * edited. run() connects commandGate and puts the controls in mode 2, test() uses mode 1 and
 * stop() returns them to 0. Clicks and updates meet in execute(), which sends text through
 * execCommand() and hands the answer to the control. Messages, repaints and the timer go through
 * callbacks that may be unset, so each is tested before use.
 */
#include "Nyxel/IPPanelModel.h"

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "core/KivProcessGates.h"

#include <ctime>
#include <mutex>
#include <sstream>

namespace {

// The trailing blank separates the prefix from the expression: "x" is sent as "NYXEL x".
constexpr const char* nyxelFormat = "NYXEL ";

} // namespace

IPPanelModel::IPPanelModel(PanelSize iconSize) : iconSize_(iconSize) {
    settings.gridCx = iconSize.cx / 2;
    settings.gridCy = iconSize.cy / 2;
}

IPPanelModel::~IPPanelModel() {
    commandGate.disconnect();
}

void IPPanelModel::tell(std::string text, std::string caption) {
    if (showMessage)
        showMessage({std::move(text), std::move(caption)});
}

// Succeeds only on a result above 0, but `answer` gets the output either way, so callers can show
// the text of a failed command. Trailing line breaks are cut. Without a command handler the answer
// is empty and the result false.
bool IPPanelModel::execCommand(std::string_view command, std::string& answer) {
    answer.clear();
    KivKey<KivCommand> head(commandGate);
    if (!head)
        return false;
    std::ostringstream out;
    const std::string line(command);
    const std::int32_t result = head->execute(line.c_str(), nullptr, &out);
    answer = out.str();
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return result > 0;
}

bool IPPanelModel::run(KivManager& manager) {
    std::lock_guard hold(manager);
    if (settings.targetName.empty()) {
        KivTarget* only = nullptr;
        int count = 0;
        for (int slot = 0; slot < KivManager::slotCount; ++slot) {
            KivTarget* target = manager.target(slot);
            if (target != nullptr && target->isActive()) {
                only = target;
                ++count;
            }
        }
        // With no name stored the choice must be unambiguous: one active target is taken and its
        // name kept in the settings, while none or two are refused.
        if (count != 1) {
            tell("A target has not been selected!", "Can't activate this panel:");
            return false;
        }
        settings.targetName = only->name();
    }
    KivTarget* target = manager.findTarget(settings.targetName);
    if (target == nullptr) {
        tell("Can't connect to the target", "Nyxel system error!");
        return false;
    }
    // The old connection goes first, so a target whose handler is no KivCommand can't leave the
    // gate on the previous target.
    commandGate.disconnect();
    if (auto* head = dynamic_cast<KivCommand*>(target->parts().commandHandler))
        commandGate.connect(head);
    connected_ = true;
    // execute() refuses a control without a document, so this is what lets the controls send
    // commands.
    for (auto& control : controls)
        control->document = this;
    setModeAll(2);
    if (repaint)
        repaint();
    if (settings.updateMode == 2 && setUpdateTimer)
        setUpdateTimer(true, settings.updatePeriod);
    running = true;
    testing = false;
    return true;
}

void IPPanelModel::setModeAll(std::int32_t mode) {
    for (auto& control : controls)
        control->setMode(mode);
}

void IPPanelModel::stop() {
    setModeAll(0);
    if (setUpdateTimer)
        setUpdateTimer(false, 0);
    // The flags are read before they are cleared below; a panel that was already stopped isn't
    // repainted.
    if ((running || testing) && repaint)
        repaint();
    running = false;
    testing = false;
}

void IPPanelModel::test() {
    if (setUpdateTimer)
        setUpdateTimer(false, 0);
    if (running || testing)
        return;
    setModeAll(1);
    if (repaint)
        repaint();
    testing = true;
}

// The body's result is kept until RESUME has been sent, so a body that returns false doesn't leave
// the CPU suspended. The outcome of the two commands themselves is ignored.
bool IPPanelModel::bracketed(const std::function<bool()>& body, bool suspend) {
    std::string ignored;
    if (suspend)
        execCommand("NYXEL SUSPEND", ignored);
    const bool ok = body();
    if (suspend)
        execCommand("NYXEL RESUME", ignored);
    return ok;
}

void IPPanelModel::updatePanel(bool suspend) {
    bool any = false;
    for (const auto& control : controls)
        any = any || control->showsValue();
    // Leaving here avoids suspending the CPU when no control displays a value.
    if (!any)
        return;
    const IPControlModel* failed = nullptr;
    bracketed(
        [&] {
            for (auto& control : controls) {
                if (!control->showsValue())
                    continue;
                if (!updateValue(*control)) {
                    failed = control.get();
                    // Stopping before the message clears `running`, so a refresh() that arrives
                    // while the message is up returns at once. The controls after the failed one
                    // keep their old values.
                    stop();
                    tell("Expression: " + control->valueExpr + "\n" + control->answer,
                         "Error evaluating expression");
                    return false;
                }
            }
            return true;
        },
        suspend && settings.suspendWhileUpdating);
    if (failed != nullptr)
        return;
    const std::size_t blank = title.find(' ');
    if (blank != std::string::npos && blank > 0)
        title.resize(blank);
}

void IPPanelModel::refresh() {
    if (!running || settings.updateMode == 0)
        return;
    std::string answer;
    if (!execCommand("NYXEL __CPU_RUNNING__", answer))
        answer.clear();
    // Only an answer starting with '0' lets the update go on; a failed or empty one is treated
    // like a running CPU.
    if (answer.empty() || answer.front() != '0')
        return;
    updatePanel(true);
    if (settings.goAfterUpdate)
        execCommand("NYXEL GO", answer);
}

// Sends one command for a control and stores its answer, even a failed one, since updatePanel()
// shows that text. The value changes only on success.
bool IPPanelModel::execute(IPControlModel& control, std::string_view text, bool suspend, bool updateAfter) {
    if (control.document == nullptr)
        return false;
    std::string answer;
    if (suspend) {
        execCommand("NYXEL SUSPEND", answer);
        control.answer = answer;
    }
    const bool ok = execCommand(nyxelFormat + std::string(text), answer);
    control.answer = answer;
    if (ok) {
        control.takeAnswer(answer);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char clock[16];
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        // Must follow takeAnswer(), because the log and the plot record the value it has just set.
        control.valueChanged(clock, static_cast<std::int32_t>(now));
        // This doesn't recurse further: updateValue() calls execute() with `updateAfter` false.
        if (updateAfter)
            updatePanel(true);
    }
    // The reply goes to the local string, so it doesn't overwrite control.answer.
    if (suspend)
        execCommand("NYXEL RESUME", answer);
    return ok;
}

bool IPPanelModel::updateValue(IPControlModel& control) {
    return execute(control, control.valueExpr, false, false);
}

// A selected or inactive control, or a click with Shift or Ctrl, sends no command. `pressed` is
// set only once the command has succeeded.
void IPPanelModel::clickButton(IPControlModel& control, bool shiftOrCtrl) {
    if (control.selected || !control.active || shiftOrCtrl) {
        control.testClick();
        return;
    }
    const bool suspend = control.document != nullptr && settings.suspendWhileUpdating;
    if (execute(control, control.valueExpr, suspend, true))
        control.pressed = true;
    else
        tell(control.valueExpr, "Error executing assigned command");
}

void IPPanelModel::clickToggle(IPControlModel& control, bool shiftOrCtrl) {
    if (control.active && !shiftOrCtrl) {
        // The state flips first because it selects the command: off to on sends valueExpr, on to
        // off sends offCommand. A failure flips it back, while `command` still refers to the text
        // that was sent.
        control.on = !control.on;
        const std::string& command = control.on ? control.valueExpr : control.offCommand;
        const bool suspend = control.document != nullptr && settings.suspendWhileUpdating;
        if (!execute(control, command, suspend, true)) {
            tell(command, "Error executing assigned command");
            control.on = !control.on;
        }
    }
    control.testClick();
}

bool IPPanelModel::isSafeValueExpression(std::string_view text) {
    if (text.empty())
        return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as
    // below 0x20 and be refused.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ';')
            return false;
    return true;
}

IPControlModel* IPPanelModel::dropKind(std::int32_t kind, std::int32_t x, std::int32_t y) {
    if (!acceptsDrop())
        return nullptr;
    auto control = IPControlModel::fromPaletteKind(kind, sizeUnit());
    if (!control) {
        if (beep)
            beep();
        return nullptr;
    }
    const PanelSize size = control->defaultSize();
    // With a 32 x 32 unit the default size is 128 x 128, so a drop at 10,20 gives 10,20,138,148.
    // The returned pointer stays owned by `controls`.
    control->rect = {x, y, x + size.cx, y + size.cy};
    controls.push_back(std::move(control));
    modified = true;
    return controls.back().get();
}

IPControlModel* IPPanelModel::dropText(std::string_view text, std::int32_t x, std::int32_t y) {
    if (!acceptsDrop() || !isSafeValueExpression(text))
        return nullptr;
    auto control = IPControlModel::fromPaletteKind(6, sizeUnit());
    const PanelSize size = control->defaultSize();
    // Four times the default width leaves room for the text: 512 x 128 with a 32 x 32 unit. The
    // text serves as both caption and expression.
    control->rect = {x, y, x + 4 * size.cx, y + size.cy};
    control->caption = text;
    control->valueExpr = text;
    controls.push_back(std::move(control));
    modified = true;
    return controls.back().get();
}

void IPPanelModel::toggleGrid() {
    // A gridCx of 1 marks the fine grid; a 32 x 32 icon switches between 1 and 16.
    if (settings.gridCx == 1) {
        settings.gridCx = iconSize_.cx / 2;
        settings.gridCy = iconSize_.cy / 2;
    } else {
        settings.gridCx = 1;
        settings.gridCy = 1;
    }
    modified = true;
}

std::vector<std::uint8_t> IPPanelModel::copyControl(const IPControlModel& control) const {
    PanelArchiveWriter out;
    writeFramedControl(out, control);
    return out.bytes();
}

std::unique_ptr<IPControlModel> IPPanelModel::takeControl(const IPControlModel* control) {
    for (auto it = controls.begin(); it != controls.end(); ++it)
        if (it->get() == control) {
            // Ownership moves out before the erase, which would otherwise destroy the control; the
            // caller now keeps it alive.
            std::unique_ptr<IPControlModel> taken = std::move(*it);
            controls.erase(it);
            modified = true;
            return taken;
        }
    return nullptr;
}

PanelFile IPPanelModel::toFile() const {
    PanelFile file;
    file.settings = settings;
    for (const auto& control : controls) {
        file.controls.push_back(std::make_unique<IPControlModel>(*control));
        // The copies belong to the file, not to this panel, so they must not point back to it.
        file.controls.back()->document = nullptr;
    }
    return file;
}

void IPPanelModel::loadFile(PanelFile file) {
    // Stopping while the old controls are still in place turns the timer off before they are
    // replaced.
    stop();
    settings = std::move(file.settings);
    controls = std::move(file.controls);
    modified = false;
}
