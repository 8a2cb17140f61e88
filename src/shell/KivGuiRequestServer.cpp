#include "shell/KivGuiRequestServer.h"

#include <QFileDialog>
#include <filesystem>

#include "shell/CMainFrame.h"
#include "shell/KivGuiManager.h"
#include "ui/GuiThread.h"
#include "ui/Responder.h"

KivGuiRequestServer::KivGuiRequestServer(KivGuiManager& manager)
    : KivGuiRequests("KivGuiRequestServer"), manager_(manager) {}

KivGuiRequestServer::~KivGuiRequestServer() {
    shutdown();
}

void KivGuiRequestServer::refreshWindows(const std::string& pattern, std::uint32_t mask) {
    manager_.refreshWindows(pattern, static_cast<std::intptr_t>(mask));
}

void KivGuiRequestServer::openNamed(const std::string& name) {
    manager_.openNamed(name);
}

void KivGuiRequestServer::sendGuiRequest18(const std::string& pattern) {
    KivGuiManager::sendGuiRequest18(pattern);
}

void KivGuiRequestServer::postGuiRequest20(std::uint32_t mask) {
    KivGuiManager::postGuiRequest20(static_cast<int>(mask));
}

void KivGuiRequestServer::sendGuiRequest23(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                           const std::string& pattern) {
    KivGuiManager::sendGuiRequest23(static_cast<int>(message), wParam, lParam, pattern);
}

void KivGuiRequestServer::postGuiRequest24(const std::string& caption, const std::string& text,
                                           const std::string& buttons) {
    KivGuiManager::postGuiRequest24(caption, text, buttons);
}

std::optional<std::string> KivGuiRequestServer::browseForFile(const std::string& title,
                                                              const std::string& name,
                                                              const std::string& defaultExtension) {
    if (CMainFrame::instance() == nullptr || manager_.ending())
        return std::nullopt;
    return ui::sendToGui([&]() -> std::optional<std::string> {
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
