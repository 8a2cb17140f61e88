/*
 * Reads, examines and programs an EEPROM image through a library object obtained from the broker.
 * Each operation creates its own object, opens the device, reads or loads an image, and reports to
 * the log, returning 1 on success and 0 at the first failing step. The device is opened with mode
 * 2 for reading and examining and with mode 3 for programming.
 */
#include "diag/Sondrel/EepromIdentity.h"

#include "diag/Sondrel/HwModelName.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sondrel {

namespace {

void write(std::ostream* log, const std::string& text) {
    if (log)
        *log << text << std::flush;
}

// The library's reason when it gives one, else the program's own text for the step; always 0.
int failed(IOrvTessmark* library, std::ostream* log, const char* ownText) {
    // Starts empty, so a library that writes no reason leads to the program's own text.
    char reason[256] = {};
    library->LastError(reason);
    if (reason[0])
        write(log, std::string("\n  ERROR: ") + reason + "\n");
    else
        write(log, ownText);
    return 0;
}

// The format must hold six unsigned long conversions, in the order number, month, day, year, hour,
// minute. The parameter types widen 32-bit arguments before they reach snprintf, which could not
// do so itself.
std::string packed(const char* format, unsigned long number, unsigned long month, unsigned long day,
                   unsigned long year, unsigned long hour, unsigned long minute) {
    char text[96];
    std::snprintf(text, sizeof text, format, number, month, day, year, hour, minute);
    return text;
}

// The library's object for one operation, given back to the broker on every way out.
class Library {
public:
    Library(IOrvAPI* broker, std::ostream* log) : broker_(broker), object_(loadTessmark(broker, log)) {}
    // A non-null object implies a non-null broker, since loadTessmark() returns null without one.
    ~Library() {
        if (object_)
            broker_->ObjectRelease(object_);
    }
    // A copy would give the same object back to the broker twice.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    IOrvTessmark* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    IOrvTessmark* get() const { return object_; }

private:
    IOrvAPI* broker_;
    IOrvTessmark* object_;
};

bool openFor(Library& library, const char* device, int mode, int further, std::ostream* log) {
    // The 0 from failed() becomes false here; the caller's Library still releases the object.
    if (!library->Open(device, mode, further))
        return failed(library.get(), log, "Error initializing Tessmark module");
    library->SetOutput(log);
    return true;
}

} // namespace

IOrvTessmark* loadTessmark(IOrvAPI* broker, std::ostream* log) {
    IOrvInterface* object = broker ? broker->ObjectCreate(IORV_TESSMARK_NAME, "Tessmark", "") : nullptr;
    if (!object) {
        // Each ends its line: the log's next message starts a line of its own.
        write(log, "INTERNAL ERROR: Cannot load Tessmark.dll\n");
        return nullptr;
    }
    // Both numbers must be high enough: interface 110 with version 111 is refused. The object is
    // released here because no Library holds it yet.
    if (object->InterfaceVersion() < 110 || object->Version() < 112) {
        write(log, "Old Tessmark.dll installed, please upgrade to DLL ver 1.12 or better\n");
        broker->ObjectRelease(object);
        return nullptr;
    }
    return static_cast<IOrvTessmark*>(object);
}

int readIdentity(const char* device, IOrvAPI* broker, std::ostream* log, int further,
                 EepromIdentity& identity) {
    Library library(broker, log);
    // The null test must come first, as openFor() calls through the object.
    if (!library || !openFor(library, device, 2, further, log))
        return 0;
    if (!library->ReadImage())
        return failed(library.get(), log, "Error reading EEPROM image");
    std::string name;
    hwModelName(library->HwModel(), name);
    // Pads a short name to 12 columns and leaves a longer one whole: a 5-character name gets 7
    // blanks.
    name.resize(std::max<std::size_t>(name.size(), 12), ' ');
    write(log, "  Model: " + name);
    const std::uint32_t serial = library->IdNumber(), date = library->IdDate(), time = library->IdTime();
    // Only all three values with every bit set count as unset; if one differs, the number and date
    // are printed.
    if (serial == 0xFFFFFFFF && date == 0xFFFFFFFF && time == 0xFFFFFFFF)
        write(log, "  S/N:          NOT SET");
    else
        write(log, packed("  S/N:        %9lu (%02lx/%02lx/%04lx %02lx:%02lx)", serial, date >> 24,
                          date >> 16 & 0xFF, date & 0xFFFF, time >> 24, time >> 16 & 0xFF));
    const std::uint32_t imageDate = library->ImageDate(), imageTime = library->ImageTime();
    // The image's date is packed the other way round, with the year in the upper half, and its
    // time sits in the low 16 bits: 0x20040315 and 0x0930 also print as 03/15/2004 09:30.
    write(log, packed("  Version:    %9lu (%02lx/%02lx/%04lx %02lx:%02lx)", library->ImageVersion(),
                      imageDate >> 8 & 0xFF, imageDate & 0xFF, imageDate >> 16, imageTime >> 8 & 0xFF,
                      imageTime & 0xFF));
    // Filled only after every step has succeeded, so a failed read leaves the caller's identity as
    // it was.
    identity.serial = serial;
    identity.model = library->HwModel();
    identity.option = library->OptionByte();
    identity.reserved = 0;
    identity.version = library->ImageVersion();
    return 1;
}

int examineImageFile(unsigned model, const char* path, const char* device, IOrvAPI* broker, std::ostream* log,
                     int further) {
    Library library(broker, log);
    if (!library || !openFor(library, device, 2, further, log))
        return 0;
    if (!library->LoadImageFile(path))
        return failed(library.get(), log, "Error loading EEPROM image file");
    std::string name;
    // The model shown is the caller's, while version and date come from the loaded file.
    hwModelName(model, name);
    const std::uint32_t date = library->ImageDate(), time = library->ImageTime();
    write(log, "  " + name +
                   packed("  Version: %lu (%02lx/%02lx/%04lx %02lx:%02lx)", library->ImageVersion(),
                          date >> 8 & 0xFF, date & 0xFF, date >> 16, time >> 8 & 0xFF, time & 0xFF));
    return 1;
}

int updateImage(unsigned defaultModel, const char* path, EepromIdentity& identity, const char* device,
                IOrvAPI* broker, std::ostream* log, int further) {
    Library library(broker, log);
    if (!library || !openFor(library, device, 3, further, log))
        return 0;
    if (!library->LoadImageFile(path))
        return failed(library.get(), log, "Error loading EEPROM image file");
    library->ImageVersion();
    write(log, "\nProgramming EEPROM ...");
    // A model outside 1 to 6 gives way to the default: 65535 with default 4 becomes 4. The change
    // is made in the caller's identity and stays there even if programming then fails.
    if (identity.model == 0 || identity.model > 6)
        identity.model = static_cast<std::uint16_t>(defaultModel);
    // Model and option byte are set after the file is loaded and before Program(); a refused model
    // ends the update with nothing programmed.
    if (!library->SetHwModel(identity.model))
        return failed(library.get(), log, "\n  Error setting device Hardware Model Id");
    library->SetOptionByte(identity.option);
    if (!library->Program())
        return failed(library.get(), log, "\n  EEPROM programming failed");
    write(log, " OK");
    return 1;
}

} // namespace sondrel
