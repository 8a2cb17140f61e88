#pragma once
// The one export of an emulator's configuration library. The library shows the emulator's stored
// configuration after its compiled definition and may change the image in place; it answers non-zero when
// the image changed and should be written back to the emulator.
//
// mainWindow: the window to own its dialog, or null. image: imageSize bytes, header and entries, that the
// library may rewrite but not extend. mode: 0 the usual settings, 1 all settings, 2 every detail.

#include <cstdint>

class DefTree;

constexpr const char* QVTNetConfigExport = "QVTNetConfig";

using QVTNetConfigFunction = int (*)(void* mainWindow, const DefTree* definition, std::uint8_t* image,
                                     std::uint32_t imageSize, std::int32_t mode);
