#pragma once
// The window layer's side of what target code asks of the GUI: the server behind kivGuiRequestsGate,
// which hands each request to the GUI manager and runs the file dialog of a browsing command on the GUI
// thread while the command's thread waits.
//
//     KivGuiRequestServer requests(*guiManager);
//     kivGuiRequestsGate.connect(&requests);

#include <optional>
#include <string>

#include "KivManager/KivGuiRequests.h"

class KivGuiManager;

class KivGuiRequestServer final : public KivGuiRequests {
public:
    explicit KivGuiRequestServer(KivGuiManager& manager);
    ~KivGuiRequestServer();

    void refreshWindows(const std::string& pattern, std::uint32_t mask) override;
    void openNamed(const std::string& name) override;
    void sendGuiRequest18(const std::string& pattern) override;
    void postGuiRequest20(std::uint32_t mask) override;
    void sendGuiRequest23(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                          const std::string& pattern) override;
    void postGuiRequest24(const std::string& caption, const std::string& text,
                          const std::string& buttons) override;
    // The dialog opens in the pattern's folder, shows the files its name matches and takes an existing
    // file only; a name typed without an extension gets the default one.
    std::optional<std::string> browseForFile(const std::string& title, const std::string& name,
                                             const std::string& defaultExtension) override;
    bool onGuiThread() override;

private:
    KivGuiManager& manager_;
};
