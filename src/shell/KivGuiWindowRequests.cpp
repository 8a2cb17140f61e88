/*
 * Carries requests for windows, hot keys and colours to the objects that do the work. Window calls
 * go to the manager held by reference, which must outlive this object. Hot-key and colour calls
 * reach process-wide instances through ui::sendToGui, which hands the lambda's result back to the
 * calling thread. The manager's own tiling and title listing are defined here too; they look up
 * the main frame and its MDI client afresh inside each GUI-thread call.
 */
#include "shell/KivGuiWindowRequests.h"

#include <QMdiSubWindow>
#include <sstream>

#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMDIClient.h"
#include "ui/GuiThread.h"
#include "ui/parts/ColorScheme.h"
#include "ui/parts/HotKeyManager.h"

// Windows come here from the command language and from the program's own servers, never from the
// user's menus, which open them directly.
int KivGuiWindowRequests::openWindow(const std::string& name, const std::vector<std::string>& argv) {
    return windows_.openNamed(name, argv, true);
}

std::string KivGuiWindowRequests::windowRefusal(const std::string& name) {
    return windows_.windowRefusal(name);
}

bool KivGuiWindowRequests::hasWindowKind(const std::string& name) {
    return windows_.hasWindowKind(name);
}

std::string KivGuiWindowRequests::openWindowName(const std::string& title) {
    return windows_.openWindowName(title);
}

int KivGuiWindowRequests::closeWindow(const std::string& title) {
    return windows_.closeWindows(title);
}

int KivGuiWindowRequests::moveWindow(const std::string& title, int x, int y, int width, int height,
                                     int mode) {
    // Mode 1 changes the place and keeps the size, mode 2 changes the size and keeps the place;
    // any other mode sets no flag and applies both.
    const unsigned flags = mode == 1 ? PosNoSize : mode == 2 ? PosNoMove : 0u;
    return windows_.setWindowPos(title, x, y, width, height, flags);
}

int KivGuiWindowRequests::showWindow(const std::string& title, int showCode) {
    return windows_.showOpen(title, true, showCode);
}

int KivGuiWindowRequests::tileWindows(bool horizontal) {
    return windows_.tileWindows(horizontal);
}

int KivGuiWindowRequests::updateWindows(const std::string& pattern, std::intptr_t argument) {
    return windows_.refreshWindows(pattern, argument);
}

int KivGuiWindowRequests::exitApplication(int) {
    return windows_.exitApplication();
}

std::optional<std::vector<std::string>> KivGuiWindowRequests::childWindowTitles() {
    return windows_.childWindowTitles();
}

int KivGuiWindowRequests::sendGuiRequest21(const std::string& target, const std::string& text,
                                           std::string* error) {
    // Collected locally, so the result can be derived from it even when the caller passes no error
    // string. An empty refusal gives 1, any text gives -1. A string that was passed is overwritten
    // either way and so is empty after success.
    std::string refusal;
    KivGuiManager::sendGuiRequest21(target, text, &refusal);
    if (error != nullptr)
        *error = refusal;
    return refusal.empty() ? 1 : -1;
}

std::optional<std::string> KivGuiWindowRequests::hotKeySetName() {
    return ui::sendToGui([] { return HotKeyManager::instance().getName(); });
}

std::vector<std::string> KivGuiWindowRequests::hotKeySets() {
    return ui::sendToGui([] {
        HotKeyManager& keys = HotKeyManager::instance();
        std::vector<std::string> sets;
        // The list is built before it is read by index, and both happen in one GUI-thread call so
        // that they stay together.
        keys.listDefinitionFiles();
        std::string set;
        // The first index the manager turns down ends the loop, so no count is needed.
        for (int i = 0; keys.getDefinitionFileName(i, set); ++i)
            sets.push_back(set);
        return sets;
    });
}

// The manager's texts are collected on the GUI thread and written to the caller's stream on its own.
int KivGuiWindowRequests::useHotKeys(const std::string& set, std::ostream& out) {
    std::ostringstream report;
    // Capturing the locals by reference works because sendToGui returns only once it has the
    // lambda's result.
    const int result = ui::sendToGui(
        [&] { return HotKeyManager::instance().loadDefinitions(set.c_str(), &report, nullptr); });
    // Written whatever the result is, so the texts of a failed load reach the caller too.
    out << report.str();
    return result;
}

int KivGuiWindowRequests::listHotKeys(std::ostream& out, int mode) {
    std::ostringstream text;
    const int result = ui::sendToGui([&] { return HotKeyManager::instance().writeDefinitions(text, mode); });
    out << text.str();
    return result;
}

int KivGuiWindowRequests::saveHotKeys(const std::string& set, int mode, std::string& error) {
    // Here the GUI thread fills the caller's string directly, while the caller waits for the
    // result.
    return ui::sendToGui(
        [&] { return HotKeyManager::instance().saveDefinitions(set.c_str(), &error, mode); });
}

int KivGuiWindowRequests::editColours() {
    ui::sendToGui([] { return ColorScheme::instance().showEditor(CMainFrame::instance()) != nullptr; });
    // The result is 1 whether or not an editor came up.
    return 1;
}

// Gives 0 only when there is no MDI client; having nothing to tile counts as success. Horizontal
// means full-width tiles one below the other, otherwise full-height tiles side by side.
int KivGuiManager::tileWindows(bool horizontal) {
    return ui::sendToGui([horizontal] {
        CMainFrame* main = CMainFrame::instance();
        KivMDIClient* client = main != nullptr ? main->getMDIClient() : nullptr;
        if (client == nullptr)
            return 0;
        std::vector<QMdiSubWindow*> tiled;
        // Qt lists the stacking order from the bottom up, so inserting at the front gives the
        // topmost window the first tile. Hidden and minimized windows take no share of the area.
        for (QMdiSubWindow* child : client->subWindowList(QMdiArea::StackingOrder))
            if (child->isVisible() && !child->isMinimized())
                tiled.insert(tiled.begin(), child);
        // This also keeps count above zero for the divisions below.
        if (tiled.empty())
            return 1;
        const QSize area = client->viewport()->size();
        const int count = static_cast<int>(tiled.size());
        for (int i = 0; i < count; ++i) {
            // A maximized window has to leave that state before it can take its tile's geometry.
            tiled[i]->showNormal();
            // The last window takes what the division leaves, so the tiles fill the client exactly.
            if (horizontal) {
                const int top = i * area.height() / count;
                tiled[i]->setGeometry(0, top, area.width(), (i + 1) * area.height() / count - top);
            } else {
                // Both edges come from the index, so neighbours meet without gaps: a width of 1000
                // and three windows give left edges 0, 333 and 666 and widths 333, 333 and 334.
                const int left = i * area.width() / count;
                tiled[i]->setGeometry(left, 0, (i + 1) * area.width() / count - left, area.height());
            }
        }
        return 1;
    });
}

std::optional<std::vector<std::string>> KivGuiManager::childWindowTitles() {
    return ui::sendToGui([]() -> std::optional<std::vector<std::string>> {
        CMainFrame* main = CMainFrame::instance();
        KivMDIClient* client = main != nullptr ? main->getMDIClient() : nullptr;
        // No client gives nullopt, which callers can tell from an empty list, meaning a client
        // without windows.
        if (client == nullptr)
            return std::nullopt;
        std::vector<std::string> titles;
        const QList<QMdiSubWindow*> children = client->subWindowList(QMdiArea::StackingOrder);
        // Walked backwards so that the topmost window's title comes first; hidden and minimized
        // windows are listed as well.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            titles.push_back((*it)->windowTitle().toStdString());
        return titles;
    });
}
