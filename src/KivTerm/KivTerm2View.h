#pragma once
// The terminal window: shows what any thread writes to the terminal's output stream, with the colours
// of the text attributes, and lets the user edit and enter the next input line after the prompt. The
// terminal itself (KivTermScreen) lives inside; this view paints it and turns keys into its calls.

#include <QAbstractScrollArea>
#include <QFont>
#include <QPoint>
#include <functional>
#include <string>

#include "KivTerm/KivSocket.h"
#include "KivTerm/KivTermScreen.h"
#include "KivTerm/TermCaptureLog.h"
#include "KivTerm/TermInputLine.h"
#include "ui/Commands.h"
#include "ui/LogFont.h"
#include "ui/MenuResource.h"
#include "ui/TextCellSelection.h"

class QMenu;

// The "Select a log file" dialog of terminal and log windows; the chosen path, or empty.
std::string askLogFile(QWidget* parent);

class KivTerm2View : public QAbstractScrollArea {
public:
    static constexpr int defaultTabWidth = 8;

    explicit KivTerm2View(QWidget* parent = nullptr);
    ~KivTerm2View() override;

    KivTermScreen& screen() { return screen_; }

    // The target's virtual-I/O object as the window uses it: runs one vio command (an empty one writes
    // the status) and gives its output; null for success, else the error text.
    using VioCommand = std::function<const char*(const char* command, std::string* output)>;
    // A virtual-I/O window: keys may go to the target's program (Linux mode), decided again each time
    // the window receives the focus.
    void setVio(VioCommand vio);
    bool linuxMode() const { return linuxMode_; }
    // A request for input brings the window's frame to the top.
    void setBringToFront(bool on) { bringToFront_ = on; }
    // Rewrites the shortcut texts of the context menu before it is shown (the hot-key sets).
    std::function<void(QMenu&)> menuShortcuts;
    // The context menu (resource 121, its one sub-menu "Command").
    static const ui::MenuResource& menuResource();
    // The context menu as it is shown: its commands' states and the hot keys brought up to date.
    QMenu& contextMenu();
    const TermInputLine& input() const { return input_; }
    bool inputEnabled() const { return inputEnabled_; }
    int tabWidth() const { return tabWidth_; }
    void setTabWidth(int width) { tabWidth_ = width; }

    // Types a line as the user would, ending it with Enter; from any thread (the main frame starts
    // macros this way).
    void typeInput(const std::string& text);
    // The "Clear" command.
    void clearWindow();

    // Commands of the context menu.
    static constexpr int cmdClear = 33001;
    static constexpr int cmdSave = 33002;
    static constexpr int cmdCaptureSelect = 32886;
    static constexpr int cmdCaptureOn = 32887;
    static constexpr int cmdCaptureOff = 32888;
    static constexpr int cmdCaptureClose = 32889;
    static constexpr int cmdRemote = 32797;
    static constexpr int cmdConfiguration = 32800;
    static constexpr int cmdPaste = 57637;
    static constexpr int cmdCopy = 57634;
    static constexpr int cmdFont = 32799;
    // Edits of the "Shell configuration" dialog.
    static constexpr int idBufferLength = 1308;
    static constexpr int idTabWidth = 1309;
    // Reads "Font", "MaxLines" and "TabWidth" stored under the window's title, as the window does when
    // it is first shown.
    void loadSettings();
    void onCommand(int id);
    const TermCaptureLog& captureLog() const { return capture_; }
    // The mouse selection; Copy is enabled while it holds a text.
    const ui::TextCellSelection& selection() const { return selection_; }
    bool canCopy() const { return selection_.hasSelection(); }
    // The size of a character cell in pixels.
    int charWidth() const { return charWidth_; }
    int lineHeight() const { return lineHeight_; }
    // The caret's cell in line-buffer coordinates: in the input line while one is edited, else behind
    // the prompt.
    QPoint caretCell();
    const ui::LogFont& logFont() const { return logFont_; }

    // Remote mode: listens (interactive: after the dialog) on the first free port from 2000, or ends it.
    void setupRemote(bool interactive);
    // Handles the socket's events as they arrive; the window's timer calls it.
    void pollRemote();
    const KivSocket& socket() const { return socket_; }
    // The column a tab at the given column moves the next character to.
    static int nextTabStop(int column, int tabWidth) { return (column / tabWidth + 1) * tabWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // The first showing reads the settings stored under the window's title.
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // In Linux mode the window takes every key itself, shortcuts of the menus included.
    bool event(QEvent* event) override;

private:
    // The context menu's commands, which reach onCommand; the capture commands follow the capture file.
    class MenuCommands : public ui::CommandHandler {
    public:
        explicit MenuCommands(KivTerm2View& view) : view_(view) {}
        bool onCommand(int id) override;
        void onUpdateCommand(ui::CommandUi& command) override;

    private:
        KivTerm2View& view_;
    };
    // In Linux mode no hot key of the program is taken from the keys meant for the target's program.
    void setLinuxMode(bool on);
    void showOutput();
    void setInputEnabled(bool on);
    // One typed character as the window handles it.
    void typed(char c);
    void enter(bool breakRequest);
    void recalcLayout();
    // The window whose title tells the capture state: the frame around the view when there is one.
    QWidget* titleWidget();
    void updateTitle();
    // The file chosen in the save dialog, or empty when cancelled.
    std::string askFile() { return askLogFile(this); }
    void reportError(const std::string& text);
    // The input line as a connected client must see it.
    void updateInputLine();
    std::string remoteTitle();
    // The "Font..." command: a fixed-pitch font without effects, stored under the base title.
    void chooseFont();
    // The remote debugging dialog for the socket's local end; true when its OK button was pressed.
    bool askRemote(int mode);

    void paintSelection(QPainter& painter);
    // Scrolls only when the caret is out of sight, then by a margin of five columns or three rows.
    void scrollCaretIntoView();
    // Characters to the target's program in Linux mode; false when the vio command failed and the
    // characters are to be handled here.
    bool sendToVio(std::string_view characters);

    TermCaptureLog capture_;
    ui::TextCellSelection selection_;
    // Whether the selection's cells are shown inverted; losing the focus hides them, the text stays.
    bool selectionShown_ = false;
    KivSocket socket_;
    std::string lastSentInput_;
    int remoteTimer_ = 0;
    bool settingsLoaded_ = false;
    KivTermScreen screen_;
    TermInputLine input_;
    ui::LogFont logFont_ = ui::makeCourierLogFont();
    QFont font_;
    int charWidth_ = 6;
    int lineHeight_ = 10;
    int tabWidth_ = defaultTabWidth;
    bool inputEnabled_ = false;
    bool screenPaused_ = false;
    VioCommand vio_;
    bool linuxMode_ = false;
    bool bringToFront_ = false;
    MenuCommands menuCommands_{*this};
    ui::Commands commands_{this, menuCommands_};
    QMenu* menu_;
};
