/*
 * Picks a scanner library by load key, binds its exports and passes calls on to them; until load
 * succeeds, check gives 0 and convert an error text.
 */
#include "Filverto/ScannerDll.h"

const char* ScannerDll::libraryName(const std::string& loadKey) {
    if (loadKey == "elf")
        return "Dwarvik";
    if (loadKey == "Ieee695")
        return "Halvscan";
    if (loadKey == "OMF166")
        return "Quillane";
    if (loadKey == "FST")
        return "Ferrow";
    return "";
}

bool ScannerDll::load(const std::string& loadKey) {
    // The former library goes first, so a failed load leaves none bound, even for an unknown key.
    free();
    const std::string name = libraryName(loadKey);
    if (name.empty() || !library_.open(name + ".dll"))
        return false;
    check_ = library_.function<ScannerCheckFunction>("Check");
    convert_ = library_.function<ScannerConvertFunction>("Convert");
    if (!check_ || !convert_) {
        free();
        return false;
    }
    return true;
}

void ScannerDll::free() {
    library_.close();
    check_ = nullptr;
    convert_ = nullptr;
}

int ScannerDll::check(const char* key, const char* inputs) {
    if (!library_.isOpen() || !check_)
        return 0;
    return check_(key, inputs);
}

const char* ScannerDll::convert(const char* key, const char* inputs, const char* oxfName, int testLevel) {
    if (!convert_)
        return "Wrong DLL";
    return convert_(key, inputs, oxfName, testLevel);
}

void ScannerDll::setOptions(const char* options) {
    if (!library_.isOpen())
        return;
    // This export is optional and looked up at each call; without it the options are dropped
    // silently.
    if (auto setOptions = library_.function<ScannerSetOptionsFunction>("SetOptions"))
        setOptions(options);
}
