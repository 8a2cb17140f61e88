#include "Nyxel/IPPanelDoc.h"

#include "Nyxel/PanelBitmapFile.h"
#include "platform/UserFiles.h"

#include <filesystem>
#include <fstream>

bool IPPanelDoc::open(const std::string& path, std::string& error) {
    const std::optional<std::vector<std::uint8_t>> bytes = readPanelInput(path);
    if (!bytes) {
        error = "Cannot open " + path;
        return false;
    }
    try {
        PanelFile file = readPanelFile(bytes->data(), bytes->size(), model_.sizeUnit());
        const std::string picture = file.settings.backgroundBitmapPath;
        model_.loadFile(std::move(file));
        background_.reset();
        // A picture that went missing leaves the colour; the path stays for the next save.
        if (!picture.empty()) {
            const std::string folder = std::filesystem::path(path).parent_path().string();
            if (auto read = loadBackgroundBitmap(picture, {folder}))
                background_ = std::move(read);
        }
    } catch (const PanelFormatError& fault) {
        error = path + ": " + fault.what();
        return false;
    }
    path_ = path;
    model_.title = std::filesystem::path(path).filename().string();
    return true;
}

bool IPPanelDoc::save(const std::string& path, std::string& error) {
    const std::vector<std::uint8_t> bytes = writePanelFile(model_.toFile());
    // A link of the name is written through; a folder, a FIFO or a device is never replaced; a failed
    // save leaves the file as it was, and a folder that takes no new file has the file written in place.
    std::string reason;
    if (!platform::replaceFileContent(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0666,
            &reason)) {
        error = "Cannot write " + path + ": " + reason;
        return false;
    }
    path_ = path;
    model_.modified = false;
    model_.title = std::filesystem::path(path).filename().string();
    return true;
}

bool IPPanelDoc::loadBackground(const std::string& path) {
    std::optional<PanelBitmap> read = loadBackgroundBitmap(path);
    if (!read)
        return false;
    background_ = std::move(read);
    return true;
}
