#pragma once
// Menu, tool-bar and accelerator commands by numeric identifier. Each window has one Commands object:
// its actions carry the identifiers, every one of them reaches the window's onCommand(id), and the
// window's onUpdateCommand decides, just before a menu shows or when asked, which are enabled or checked.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QWidget>
#include <map>

namespace ui {

// The identifier an action carries; 0 for an action that is not a command.
int commandId(const QAction* action);

// A command's texts as the string table writes them, "prompt\ntool tip": the prompt is what the status
// bar shows while the menu item or tool button is hovered, the part after the line feed (when there is
// one) the button's tool tip.
void setCommandPrompt(QAction& action, const QString& promptAndTip);

// What an update handler may change about one command.
class CommandUi {
public:
    explicit CommandUi(QAction& action) : action_(action) {}
    int id() const { return commandId(&action_); }
    void enable(bool on = true) { action_.setEnabled(on); }
    void setCheck(bool on = true);
    void setText(const QString& text) { action_.setText(text); }

private:
    QAction& action_;
};

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    // True when the window handled the command.
    virtual bool onCommand(int id) = 0;
    // Commands the handler leaves alone stay as they are (enabled when first added).
    virtual void onUpdateCommand(CommandUi& command) { (void)command; }
};

class Commands : public QObject {
public:
    // The handler must outlive this object; usually both are the window and its child.
    Commands(QWidget* window, CommandHandler& handler);

    // Adds the command's action to the window, so that its shortcut works there; the same identifier
    // gives the same action.
    QAction* add(int id, const QString& text, const QKeySequence& shortcut = {});
    QAction* action(int id) const;

    // Asks the update handler first and runs the command only when it stays enabled, as a menu or
    // accelerator would. False when it was disabled or not handled.
    bool execute(int id);

    void update(int id);
    void updateAll();
    // Tool-bar buttons show their state without a menu being opened: every command is brought up to
    // date now and again each time the event loop has nothing left to do, when a state may have changed.
    void keepCurrentWhenIdle();
    // Brings the menu's commands up to date each time before it shows.
    void watchMenu(QMenu* menu);

protected:
    // A menu popped up on its own (a window's context menu) tells the prompt of its hovered item to the
    // item's owner, this object, which is no widget: the prompt goes on to the window, and from it up to
    // the main window, whose status bar shows it as it shows the main menu's.
    bool event(QEvent* event) override;

private:
    void update(QAction& action);
    void showPrompt(const QString& prompt);

    QWidget* window_;
    CommandHandler& handler_;
    std::map<int, QAction*> actions_;
    bool keptCurrent_ = false;
};

} // namespace ui
