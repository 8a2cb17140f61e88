#pragma once
// A ".pnl" file: the panel's settings, its controls (each framed as Copy puts it on the clipboard: the
// new-class tag, the kind's schema, its class name, then its control record) and the background path.

#include "Nyxel/IPControlModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct IPPanelSettings {
    std::string targetName;
    std::int32_t updateMode = 2;
    std::uint32_t updatePeriod = 500;
    bool suspendWhileUpdating = true;
    std::uint32_t backgroundColor = panelRgb(255, 255, 128);
    std::string backgroundBitmapPath;
    bool scaleBitmap = false;
    bool useBitmap = false;
    std::int32_t gridCx = 1, gridCy = 1;
    bool goAfterUpdate = false;
};

struct PanelFile {
    static constexpr std::uint32_t documentSchema = 7;

    IPPanelSettings settings;
    std::vector<std::unique_ptr<IPControlModel>> controls;
};

// One control as Copy writes it, and read back; the reader throws PanelFormatError.
void writeFramedControl(PanelArchiveWriter& out, const IPControlModel& control);
std::unique_ptr<IPControlModel> readFramedControl(PanelArchiveReader& in, PanelSize sizeUnit);

std::vector<std::uint8_t> writePanelFile(const PanelFile& panel);
// The bytes of a panel's file or picture; nothing when it cannot be read or is larger than 256 MB.
std::optional<std::vector<std::uint8_t>> readPanelInput(const std::string& path);

// Throws PanelFormatError for a file that is not a whole panel; nothing of it is kept then.
PanelFile readPanelFile(const std::uint8_t* data, std::size_t size, PanelSize sizeUnit);
