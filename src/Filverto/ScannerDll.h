#pragma once
// A scanner library bound by its load key: it converts one input format into OXF text through its
// exports Check, Convert and, when present, SetOptions. At most one is loaded at a time.

#include "platform/Library.h"

#include <string>

extern "C" {
using ScannerCheckFunction = int (*)(const char* key, const char* inputs);
using ScannerConvertFunction = const char* (*)(const char* key, const char* inputs, const char* oxfName,
                                               int testLevel);
using ScannerSetOptionsFunction = void (*)(const char* options);
}

class ScannerDll {
public:
    // The library a load key names ("elf" Dwarvik, "Ieee695" Halvscan, "OMF166" Quillane, "FST"
    // Ferrow), or empty for an unknown key.
    static const char* libraryName(const std::string& loadKey);

    bool load(const std::string& loadKey);
    void free();
    bool isLoaded() const { return library_.isOpen(); }
    int check(const char* key, const char* inputs);
    const char* convert(const char* key, const char* inputs, const char* oxfName, int testLevel);
    void setOptions(const char* options);

private:
    platform::Library library_;
    ScannerCheckFunction check_ = nullptr;
    ScannerConvertFunction convert_ = nullptr;
};
