#pragma once
// The panel document: the panel model, the ".pnl" file it was read from or saved to, and the background
// picture read from the panel's bitmap path.

#include "Nyxel/IPDrawDc.h"
#include "Nyxel/IPPanelModel.h"

#include <optional>
#include <string>

class IPPanelDoc {
public:
    // The document type a panel template is registered with.
    static constexpr const char* documentString =
        "Nyxel Panel\nNyxel panel\nNyxel panel\nNyxel panel files (*.pnl)\n.pnl\nNyxel Panel\nNyxel Panel";
    static constexpr const char* fileExtension = ".pnl";

    explicit IPPanelDoc(PanelSize iconSize) : model_(iconSize) {}

    IPPanelModel& model() { return model_; }
    const IPPanelModel& model() const { return model_; }

    // Reads a panel file; on failure the panel is left as it was and `error` says why.
    bool open(const std::string& path, std::string& error);
    // Writes the panel file (through a temporary file, so a failed write keeps the old one).
    bool save(const std::string& path, std::string& error);
    const std::string& path() const { return path_; }

    // Reads the background picture from the path; false, and nothing changed, when it is no picture.
    bool loadBackground(const std::string& path);
    const std::optional<PanelBitmap>& background() const { return background_; }

private:
    IPPanelModel model_;
    std::string path_;
    std::optional<PanelBitmap> background_;
};
