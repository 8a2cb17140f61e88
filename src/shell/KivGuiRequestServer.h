#pragma once
// The window layer's side of what target code asks of the GUI: the server behind kivGuiRequestsGate,
// which hands each request to the GUI manager and runs the file dialog of a browsing command on the GUI
// thread while the command's thread waits.
//
//     KivGuiRequestServer requests(*guiManager);
//     kivGuiRequestsGate.connect(&requests);
//
// A thread that waits for the GUI thread is answered at once, unhandled, when the GUI thread itself
// waits for that thread to end and drops the waiting requests; the request is then never run.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KivLo/KivGuiRequests.h"
#include "shell/KivGuiWindowRequests.h"

class KivGuiManager;

class KivGuiRequestServer final : public KivGuiWindowRequests {
public:
    explicit KivGuiRequestServer(KivGuiManager& manager);
    ~KivGuiRequestServer();

    void refreshWindows(const std::string& pattern, std::uint32_t mask) override;
    void openNamed(const std::string& name) override;
    // The data or code focus: every window whose name matches the pattern hears GuiFocus.
    void sendGuiRequest16(const std::string& pattern, std::uint32_t value, std::uint32_t address) override;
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
    void dropWaitingRequests() override;

private:
    struct Waiting;
    // Runs the work on the GUI thread: at once there, else queued while the caller waits. Nothing when
    // it was dropped or no application runs.
    std::optional<std::string> ask(std::function<std::optional<std::string>()> work);

    KivGuiManager& manager_;
    std::mutex waitingLock_;
    std::vector<std::shared_ptr<Waiting>> waiting_;
};
