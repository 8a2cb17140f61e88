/*
 * Carries GUI requests to the GUI manager and brings back an answer where one is due. Several
 * requests go through ask(), which runs the work directly when already on the GUI thread, or else
 * queues it and blocks the caller on a shared Waiting entry until the work is done or dropped. The
 * entries are also kept in a list, so that dropWaitingRequests() can release each blocked caller.
 * The remaining requests call the manager's send and post functions directly.
 */
#include "shell/KivGuiRequestServer.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <algorithm>
#include <condition_variable>
#include <filesystem>

#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "ui/GuiThread.h"
#include "ui/Responder.h"

// What the waiting thread and the GUI thread share; it outlives whichever of them leaves first.
struct KivGuiRequestServer::Waiting {
    // Set before the entry is shared and not changed afterwards, so it is called without the lock.
    std::function<std::optional<std::string>()> work;
    // Guards done, dropped and result.
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    bool dropped = false;
    std::optional<std::string> result;
};

KivGuiRequestServer::KivGuiRequestServer(KivGuiManager& manager)
    : KivGuiWindowRequests("KivGuiRequestServer", manager), manager_(manager) {}

KivGuiRequestServer::~KivGuiRequestServer() {
    shutdown();
    // Requests still queued must not run once the server and its manager are gone.
    dropWaitingRequests();
}

std::optional<std::string> KivGuiRequestServer::ask(std::function<std::optional<std::string>()> work) {
    // Waiting here would block the very thread that has to run the queued work.
    if (ui::isGuiThread())
        return work();
    if (QCoreApplication::instance() == nullptr)
        return std::nullopt;
    auto waiting = std::make_shared<Waiting>();
    waiting->work = std::move(work);
    {
        // Listed before it is posted, so a drop that comes in between still finds the entry.
        std::lock_guard lock(waitingLock_);
        waiting_.push_back(waiting);
    }
    ui::postToGui([waiting] {
        {
            // Tested before the work starts, and released while it runs so that a drop can still
            // get through. A drop during the work frees the caller, but the work itself runs to
            // its end.
            std::lock_guard lock(waiting->lock);
            if (waiting->dropped)
                return;
        }
        std::optional<std::string> result = waiting->work();
        std::lock_guard lock(waiting->lock);
        waiting->result = std::move(result);
        waiting->done = true;
        waiting->answered.notify_all();
    });
    std::optional<std::string> result;
    {
        std::unique_lock lock(waiting->lock);
        waiting->answered.wait(lock, [&] { return waiting->done || waiting->dropped; });
        if (!waiting->dropped)
            result = std::move(waiting->result);
    }
    // The entry's lock is already released here. dropWaitingRequests() takes the list lock first
    // and the entry's second, so holding both in the opposite order could deadlock.
    std::lock_guard lock(waitingLock_);
    std::erase(waiting_, waiting);
    return result;
}

// Only marks the entries; each caller removes its own when it wakes. Requests made later are not
// affected.
void KivGuiRequestServer::dropWaitingRequests() {
    std::lock_guard lock(waitingLock_);
    for (const std::shared_ptr<Waiting>& waiting : waiting_) {
        std::lock_guard entry(waiting->lock);
        waiting->dropped = true;
        waiting->answered.notify_all();
    }
}

void KivGuiRequestServer::refreshWindows(const std::string& pattern, std::uint32_t mask) {
    // The pattern is copied, since a dropped caller may return, and its strings die, while the
    // work still runs.
    ask([manager = &manager_, pattern, mask]() -> std::optional<std::string> {
        manager->refreshWindows(pattern, static_cast<std::intptr_t>(mask));
        return std::nullopt;
    });
}

void KivGuiRequestServer::openNamed(const std::string& name) {
    ask([manager = &manager_, name]() -> std::optional<std::string> {
        manager->openNamed(name);
        return std::nullopt;
    });
}

void KivGuiRequestServer::sendGuiRequest16(const std::string& pattern, std::uint32_t value,
                                           std::uint32_t address) {
    manager_.postGuiFocus(pattern, value, static_cast<std::intptr_t>(address), nullptr);
}

void KivGuiRequestServer::sendGuiRequest18(const std::string& pattern) {
    ask([pattern]() -> std::optional<std::string> {
        KivGuiManager::sendGuiRequest18(pattern);
        return std::nullopt;
    });
}

void KivGuiRequestServer::postGuiRequest20(std::uint32_t mask) {
    KivGuiManager::postGuiRequest20(static_cast<int>(mask));
}

void KivGuiRequestServer::sendGuiRequest23(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                           const std::string& pattern) {
    ask([=]() -> std::optional<std::string> {
        KivGuiManager::sendGuiRequest23(static_cast<int>(message), wParam, lParam, pattern);
        return std::nullopt;
    });
}

void KivGuiRequestServer::postGuiRequest24(const std::string& caption, const std::string& text,
                                           const std::string& buttons) {
    KivGuiManager::postGuiRequest24(caption, text, buttons);
}

// Cancelling, a missing main frame, an ending application and a dropped request all look the same
// to the caller: no value.
std::optional<std::string> KivGuiRequestServer::browseForFile(const std::string& title,
                                                              const std::string& name,
                                                              const std::string& defaultExtension) {
    if (manager_.ending())
        return std::nullopt;
    return ask([title, name, defaultExtension]() -> std::optional<std::string> {
        CMainFrame* frame = CMainFrame::instance();
        if (frame == nullptr)
            return std::nullopt;
        QFileDialog dialog(frame, QString::fromStdString(title));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        const std::filesystem::path pattern(name);
        if (pattern.has_parent_path())
            dialog.setDirectory(QString::fromStdString(pattern.parent_path().string()));
        const std::string files = pattern.filename().string();
        dialog.setNameFilter(QString::fromStdString(files + " (" + files + ")"));
        // ".txt" and "txt" both give the suffix "txt".
        std::string suffix = defaultExtension;
        if (!suffix.empty() && suffix.front() == '.')
            suffix.erase(0, 1);
        if (!suffix.empty())
            dialog.setDefaultSuffix(QString::fromStdString(suffix));
        if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    });
}

bool KivGuiRequestServer::onGuiThread() {
    return ui::isGuiThread();
}
