#pragma once
// The window commands' operations as the window layer serves them behind kivGuiRequestsGate: each is
// handed to the GUI manager, which does the window work on the GUI thread. The server on the gate
// derives from this class.

#include "KivLo/KivGuiRequests.h"

class KivGuiManager;

class KivGuiWindowRequests : public KivGuiRequests {
public:
    KivGuiWindowRequests(std::string_view name, KivGuiManager& manager)
        : KivGuiRequests(name), windows_(manager) {}

    int openWindow(const std::string& name, const std::vector<std::string>& argv) override;
    std::string windowRefusal(const std::string& name) override;
    bool hasWindowKind(const std::string& name) override;
    std::string openWindowName(const std::string& title) override;
    int closeWindow(const std::string& title) override;
    int moveWindow(const std::string& title, int x, int y, int width, int height, int mode) override;
    int showWindow(const std::string& title, int showCode) override;
    int tileWindows(bool horizontal) override;
    int updateWindows(const std::string& pattern, std::intptr_t argument) override;
    int exitApplication(int code) override;
    std::optional<std::vector<std::string>> childWindowTitles() override;
    int sendGuiRequest21(const std::string& target, const std::string& text,
                         std::string* error = nullptr) override;

    // The process-wide hot-key manager and colour registry, on the GUI thread.
    std::optional<std::string> hotKeySetName() override;
    std::vector<std::string> hotKeySets() override;
    int useHotKeys(const std::string& set, std::ostream& out) override;
    int listHotKeys(std::ostream& out, int mode) override;
    int saveHotKeys(const std::string& set, int mode, std::string& error) override;
    int editColours() override;

protected:
    ~KivGuiWindowRequests() = default;

private:
    KivGuiManager& windows_;
};
