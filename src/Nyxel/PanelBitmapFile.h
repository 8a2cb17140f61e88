#pragma once
// The panel's background picture from a BMP file: the file header, the information header, the colour
// table and the rows, each field checked against the file's own size before anything is read by it.

#include "Nyxel/IPDrawDc.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Uncompressed pictures of 1, 4, 8, 24 and 32 bits per pixel and run-length coded ones of 4 and 8; nothing
// for any other file, or one whose header, colour table or rows do not fit in it. Pictures above 16 M pixels
// are refused.
std::optional<PanelBitmap> readPanelBitmap(const std::uint8_t* data, std::size_t size);

// Reads the file; when it cannot be opened, its name is looked for in the folders of the search path.
// Nothing when neither gives a picture.
std::optional<PanelBitmap> loadBackgroundBitmap(const std::string& path,
                                                const std::vector<std::string>& searchPath = {});
