#pragma once
// The source window's moving and text handling on the widgets: the scroll bar, wheel and keys; the code
// focus it sends on a press and hears from the other windows; "&View at Address ...", "&Edit Current
// File" and the find commands; the rubber-band selection with its clipboard copy; dragging the selection
// out and dropping address expressions in; and the tip. It watches the window's events and leaves the
// margin, and double clicks while they run to the line, to the window.

#include <QMenu>
#include <QObject>
#include <QScrollBar>
#include <cstdint>
#include <optional>

#include "KivCode/KivCodeNavigation.h"
#include "ui/Commands.h"
#include "ui/Dc.h"
#include "ui/KivFindDialog.h"
#include "ui/TextCellSelection.h"
#include "ui/parts/KivTip.h"

class KivCodeViewInput : public QObject {
public:
    static constexpr int cmdViewAtAddress = 32837;
    static constexpr int cmdFind = 32920;
    static constexpr int cmdFindNext = 32921;
    static constexpr int cmdFindPrevious = 32922;
    static constexpr int cmdFollowCodeFocus = 32863;
    static constexpr int cmdCopy = 57634;
    static constexpr int cmdFirstLine = 32906;
    static constexpr int cmdLastLine = 32907;
    static constexpr int cmdMemoryFormat = 32804;
    static constexpr int cmdBreakpoints = 32919;

    // Adds its commands to the window's and watches the window's events and vertical scroll bar.
    KivCodeViewInput(QWidget& window, KivCodeViewModel& model, KivCodeViewModel::Host* host,
                     ui::Commands& commands, QScrollBar* vertical);
    QAction* action(int id) const { return commands_.action(id); }

    KivCodeNavigation& navigation() { return navigation_; }
    ui::TextCellSelection& selection() { return selection_; }
    ui::KivFindDialog& findDialog() { return findDialog_; }
    KivTip& tip() { return tip_; }

    // False for commands that are not its own.
    bool onCommand(int id);
    bool onUpdateCommand(ui::CommandUi& command);
    // Draws the selection over the painted rows.
    void paintSelection(ui::Dc& dc);
    // The tip's text for a point of the window.
    std::string tipTextAt(int x, int y);
    // Sends the code focus for a press on the row, as the left button does.
    void sendCodeFocus(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inMargin(int x) const;
    int rowAt(int y) const;
    int gridOriginX() const;
    void copySelection();
    void find(bool withDialog, bool down);
    void viewAtAddress();
    void breakpointsDialog();
    bool mousePress(int x, int y);
    bool doubleClick(int x, int y);
    bool drop(QEvent* event);
    void onScrollAction(int action);

    QWidget& window_;
    KivCodeViewModel& model_;
    KivCodeViewModel::Host* host_;
    KivCodeNavigation navigation_;
    ui::TextCellSelection selection_;
    ui::KivFindDialog findDialog_;
    KivTip tip_;
    ui::Commands& commands_;
    QScrollBar* vertical_;
    // The focus this window sent, which comes back to it as well.
    std::optional<std::uint32_t> sentFocus_;
};

inline constexpr const char* cannotOpenClipboard = "Cannot open the Clipboard";
inline constexpr const char* cannotEmptyClipboard = "Cannot empty the Clipboard";
inline constexpr const char* cannotSetClipboard = "Unable to set Clipboard data";
