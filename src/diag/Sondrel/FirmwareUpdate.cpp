/*
 * The update command splits on the emulator's name: a Strovik goes through one StrovikUpdate
 * object, everything else through the boot-loader path. A Strovik run reads the emulator's own
 * identification first, then the manifest, then checks each named file and puts its questions to
 * the user, and only then programs. One flash object serves the emulator and the image file in
 * turn, so what is needed from the emulator is copied into members before the file is loaded. The
 * access level in the context decides which checks refuse and which questions are asked. Cleanup
 * hangs on destructors, so an early return needs no code of its own.
 */
#include "diag/Sondrel/FirmwareUpdate.h"

#include "diag/Sondrel/EepromIdentity.h"
#include "diag/Sondrel/TraceBoard.h"
#include "diag/Sondrel/TraceBoardFile.h"
#include "diag/Sondrel/UpgManifest.h"
#include "diag/Sondrel/legacy/LegacyUpdate.h"
#include "interfaces/IOrvFlashID.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <vector>

namespace sondrel {

namespace {

// Used both for reading the identification area and for programming, so the two address the same
// module.
constexpr int kUpdateFlashModule = 15;

// The emulator's firmware starts with its vectors and start-up code: an image whose content ends within
// its first bytes (an empty payload, or one that leaves the main area erased) is a damaged file, and
// programming it would erase the working firmware for nothing.
constexpr std::size_t kLeastFirmwareBytes = 64;

// Bytes of the image's main area up to the last one that is not erased (0xFF).
std::size_t mainAreaContent(IOrvFlashID& flash) {
    // The bounds start at zero and a negative size is clamped, so an object that reports no area
    // gives an empty vector. No area and a failed read both return 0, which the caller refuses as
    // too short.
    int start = 0, size = 0;
    flash.MainAreaBounds(&start, &size);
    std::vector<std::uint8_t> area(std::size_t(std::max(size, 0)));
    if (area.empty() || !flash.ReadImage(start, size, area.data()))
        return 0;
    // Scans back from the end, so 0xFF bytes inside the content still count: if the last byte that
    // is not 0xFF is at index 99, the result is 100.
    std::size_t used = area.size();
    while (used > 0 && area[used - 1] == 0xFF)
        --used;
    return used;
}

// The format must take exactly one unsigned argument; a result over 255 characters is cut, not
// overrun.
std::string formatted(const char* format, unsigned value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string supportLine() {
    return std::string("\n         Please contact ") + ORV_SUPPORT_ADDRESS + " for update details.\n";
}

// The icon comes before the buttons here but after them in MessageRequest, so keep the swap in the
// return statement when changing either.
platform::MessageRequest box(std::string text, std::string caption = SONDREL_PROGRAM_NAME,
                             platform::MessageIcon icon = platform::MessageIcon::None,
                             platform::MessageButtons buttons = platform::MessageButtons::Ok) {
    return {std::move(text), std::move(caption), buttons, icon};
}

// The directory that was current when the command started is current again on every way out.
class CurrentDirectory {
public:
    // Uses the error-code form, so a directory that cannot be read throws nothing and leaves
    // folder_ empty, which turns restore() into a no-op.
    CurrentDirectory() {
        std::error_code error;
        folder_ = std::filesystem::current_path(error);
    }
    ~CurrentDirectory() { restore(); }
    // A copy would change the process's directory a second time, at whatever moment it happened to
    // be destroyed.
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
    void restore() const {
        std::error_code error;
        if (!folder_.empty())
            std::filesystem::current_path(folder_, error);
    }
    std::string text() const { return folder_.string(); }

private:
    std::filesystem::path folder_;
};

// The manifest to use: the update file without asking unless an older unit's update refused it, else
// the user's choice; none when the user cancels.
std::optional<std::string> chooseManifest(DiagContext& context, const CurrentDirectory& start) {
    const SondrelSettings* settings = context.settings;
    const bool named = settings && !settings->updateFile.empty();
    // A refused file is not dropped: it becomes the chooser's initial entry, so the user can
    // confirm it again or pick another.
    if (named && !settings->updateFileRefused)
        return settings->updateFile;
    // Without a named file the chooser starts with the ".upg" pattern in the starting directory.
    const std::string initial = named ? settings->updateFile : start.text() + "\\*.upg";
    if (!context.chooseManifest)
        return std::nullopt;
    return context.chooseManifest(initial);
}

std::string deviceOf(IOrvCom* link) {
    // The zeroed buffer makes the result an empty string when there is no link or the parameter is
    // not written.
    char device[ORV_TEXT_BUFFER_SIZE] = {};
    if (link)
        link->ParamGetValue("device", device);
    return device;
}

// One run of the Strovik update. Every way out gives the flash object back, deletes the trace-board
// work file when one was made, and makes the starting directory current again.
class StrovikUpdate {
public:
    // The link must not be null, as run() uses it unchecked; onUpdateFirmware makes sure of that.
    // Building the object also records the starting directory through directory_.
    StrovikUpdate(DiagContext& context, IOrvCom* link)
        : context_(context), link_(link), usb_(isUsbLink(link)), device_(deviceOf(link)) {}
    // This body runs before the members are destroyed, so the work file is removed while the run's
    // directory is still current, and directory_ goes back afterwards. A set flash_ implies a
    // broker, since run() returns first without one.
    ~StrovikUpdate() {
        if (!workFile_.empty())
            std::remove(workFile_.c_str());
        if (flash_)
            context_.broker->ObjectRelease(flash_);
    }
    StrovikUpdate(const StrovikUpdate&) = delete;
    StrovikUpdate& operator=(const StrovikUpdate&) = delete;

    // Call once per object: the steps fill the members in order and later ones rely on them.
    void run();

private:
    bool readCurrentFlash();
    bool checkImageFile();
    bool prepareUsbParts();
    bool confirmModelChange();
    // Only format versions 0 and 1 and models up to 6 are known; the log says which is not.
    bool supported(int format, int model, const char* formatName, const char* modelName) const;
    bool askProduction();
    bool program();
    void log(const std::string& text) const { context_.write(text); }

    DiagContext& context_;
    IOrvCom* link_;
    const bool usb_;
    const std::string device_;
    CurrentDirectory directory_;
    // Owned here and released by the destructor. Its model and format calls describe the emulator
    // after ReadIdArea and the image file after ReadImageFile, so their meaning depends on how far
    // the run has come.
    IOrvFlashID* flash_ = nullptr;
    UpgManifest manifest_;
    // False past readCurrentFlash only at level 10 or above, where a failed read is a warning. The
    // current values below then keep their defaults.
    bool flashRead_ = false;
    // Copied from flash_ straight after the emulator is read, because loading the image file
    // changes what flash_ reports and confirmModelChange needs both sides.
    int currentModel_ = 0;
    std::string currentModelText_;
    int currentFormat_ = 0;
    int imageModel_ = 0;
    int imageFormat_ = 0;
    EepromIdentity eeprom_;
    // Set only once the work file has been prepared; empty means the destructor has nothing to
    // delete.
    std::string workFile_;
};

void StrovikUpdate::run() {
    if (!context_.broker)
        return;
    flash_ = static_cast<IOrvFlashID*>(context_.broker->ObjectCreate(IORV_FLASH_ID_NAME, "OrvFlashID", ""));
    if (!flash_) {
        log("INTERNAL ERROR: Cannot load OrvFlashID.dll\n");
        return;
    }
    link_->Reset();
    context_.pause(100);
    if (!flash_->AllocImage()) {
        log("INTERNAL ERROR: Cannot initialize OrvFlashID module\n");
        return;
    }
    if (!readCurrentFlash())
        return;
    if (usb_) {
        log("Current EEPROM:\n");
        // The result is not checked, so an EEPROM that cannot be read does not stop the run. The
        // record filled here is handed to updateImage later.
        readIdentity(device_.c_str(), context_.broker, context_.log, 0, eeprom_);
    }

    const std::optional<std::string> path = chooseManifest(context_, directory_);
    if (!path) {
        directory_.restore();
        log("Programming abandoned.\n");
        return;
    }
    // The log is tested first because the manifest reader takes it by reference.
    if (!context_.log || !readUpgManifest(*path, *context_.log, manifest_))
        return;
    // With the emulator's identification unread there is nothing to compare a FLASH image with, so
    // that file is dropped while the EEPROM and ETM files can still go ahead.
    if (context_.level() >= 10 && !flashRead_)
        manifest_.flash.clear();
    // The model is the reference the image files are checked against, so a manifest without a
    // positive one cannot be used.
    if (manifest_.model <= 0) {
        log("ERROR: Device Model id was not specified in the UPG file\n");
        return;
    }
    // A missing FLASH or EEPROM file is only reported; the run ends here when no usable part is
    // left. An ETM file alone is enough for models 2, 3 and 6: with model 3 the run continues,
    // with model 5 it is abandoned.
    if (usb_ && (manifest_.flash.empty() || manifest_.eeprom.empty() || manifest_.etm.empty())) {
        if (manifest_.flash.empty())
            log("No file was specified to program FLASH memory of a USB device\n");
        if (manifest_.eeprom.empty())
            log("No file was specified to program EEPROM memory of a USB device\n");
        const int model = flash_->Model();
        const bool etmCounts = model == 2 || model == 3 || model == 6;
        if (manifest_.flash.empty() && manifest_.eeprom.empty() && (!etmCounts || manifest_.etm.empty())) {
            log("Programming abandoned.\n");
            return;
        }
    }

    if (context_.showState)
        context_.showState();
    link_->Reset();
    context_.pause(200);
    // Everything is read and checked here, before anything in the emulator is erased.
    if (!checkImageFile() || !prepareUsbParts() || !confirmModelChange() || !askProduction())
        return;
    // The result is not needed here, as program() tells the user the outcome itself.
    program();
}

// True means the run may go on, which at level 10 and above includes a failed read.
bool StrovikUpdate::readCurrentFlash() {
    if (!flash_->ReadIdArea(link_, kUpdateFlashModule)) {
        if (context_.level() >= 10) {
            log("\n  WARNING: cannot read FLASH configuration\n\n");
            return true;
        }
        log(std::string("\n  ERROR: ") + flash_->LastError() + "\n");
        return false;
    }
    flashRead_ = true;
    currentModel_ = flash_->Model();
    currentModelText_ = flash_->FormatModelRecord();
    currentFormat_ = flash_->FormatVersion();
    log(formatted("Current FLASH (fmt_id=%u):", unsigned(currentFormat_)) + "\n");
    log("  " + currentModelText_ + "\n");
    // The version line is optional: without USB, without the callback, or when the callback
    // reports failure, it is left out and the run continues.
    std::uint16_t version = 0;
    if (usb_ && context_.readModuleVersion &&
        context_.readModuleVersion(link_, context_.log, currentModel_, version))
        log(formatted("  Version:           %2u", version) + "\n");
    log(std::string("  ") + flash_->FormatPrnRecord() + "\n");
    // Only level 0 is held to the known formats and models; higher levels pass with unlisted ones.
    return context_.level() != 0 ||
           supported(currentFormat_, currentModel_, "FLASH format version", "FLASH Device Model");
}

bool StrovikUpdate::supported(int format, int model, const char* formatName, const char* modelName) const {
    // The format is tested first, so format 2 with model 7 reports the format alone. The value to
    // print is picked below by comparing pointers, so the two names passed in must be different
    // strings.
    const char* name = format != 0 && format != 1 ? formatName : model > 6 ? modelName : nullptr;
    if (!name)
        return true;
    log(std::string("\n  ERROR: ") + name + "=" +
        std::to_string(unsigned(name == formatName ? format : model)) + " is not supported." + supportLine());
    return false;
}

// Without a FLASH file this succeeds and leaves imageModel_ at 0; the later steps test the file
// name again rather than that value.
bool StrovikUpdate::checkImageFile() {
    if (manifest_.flash.empty())
        return true;
    log("\nFLASH will be programmed with file " + manifest_.flash + "\n");
    if (!flash_->ReadImageFile(manifest_.flash.c_str())) {
        log(std::string("\n  ERROR: ") + flash_->LastError() + "\n");
        return false;
    }
    // Content of 63 bytes is refused and 64 is accepted. This has to follow ReadImageFile, which
    // loads the image being measured.
    if (const std::size_t content = mainAreaContent(*flash_); content < kLeastFirmwareBytes) {
        log("\n  ERROR: FLASH image file " + manifest_.flash + " is too short to be firmware (" +
            std::to_string(content) + " bytes).\n");
        return false;
    }
    imageModel_ = flash_->Model();
    imageFormat_ = flash_->FormatVersion();
    // Only the low 16 bits are compared, so a manifest model of 65539 matches an image model of 3.
    if (std::uint16_t(imageModel_) != std::uint16_t(manifest_.model)) {
        log("Device Model specified in FLASH image file (=" + std::to_string(imageModel_) +
            ") does not match UPG file signature (=" + std::to_string(manifest_.model) + ")\n");
        return false;
    }
    log(formatted("Signature in file (fmt_id=%u):\n", unsigned(imageFormat_)));
    log(std::string("  ") + flash_->FormatModelRecord() + "\n");
    return context_.level() != 0 ||
           supported(imageFormat_, imageModel_, "FLASH image file format version", "Image file Device Model");
}

bool StrovikUpdate::prepareUsbParts() {
    if (!usb_)
        return true;
    // With no FLASH file the image was never matched to the manifest, so the emulator's own model
    // is matched instead. When it could not be read, this test is skipped.
    if (manifest_.flash.empty() && flashRead_ &&
        std::uint16_t(currentModel_) != std::uint16_t(manifest_.model)) {
        log("FLASH Device Model does not match UPG file signature\n");
        return false;
    }
    if (!manifest_.eeprom.empty()) {
        log("\nEEPROM will be programmed with file " + manifest_.eeprom + "\n" + "Signature in file:\n");
        if (!examineImageFile(unsigned(manifest_.model), manifest_.eeprom.c_str(), device_.c_str(),
                              context_.broker, context_.log, 0))
            return false;
    }
    if (!manifest_.etm.empty()) {
        log("\nETM Flash will be programmed with file " + manifest_.etm + "\n" + "Signature in file:\n");
        std::string work;
        // On failure workFile_ stays empty. On success the manifest entry is redirected to the
        // work file, so program() sends that file and not the one the manifest named.
        if (!prepareWorkingFile(unsigned(manifest_.model), manifest_.etm.c_str(), context_.log, work))
            return false;
        workFile_ = work;
        manifest_.etm = work;
    }
    return true;
}

bool StrovikUpdate::confirmModelChange() {
    if (manifest_.flash.empty())
        return true;
    // An emulator that reports model 0 is taken as model 3 on USB and as model 2 otherwise, so a
    // USB unit reporting 0 accepts a model 3 image without a question.
    const int current = currentModel_ != 0 ? currentModel_ : usb_ ? 3 : 2;
    if (imageModel_ == current)
        return true;
    // At level 0 a different model is refused outright; higher levels may confirm it below.
    if (context_.level() == 0) {
        context_.ask(box("You have selected an upgrade file for a different Device Model.\n\n"
                         "Please select the file that is compatible with:\n\n   " +
                             currentModelText_,
                         "Wrong UPG file was selected", platform::MessageIcon::Error));
        return false;
    }
    char text[1024];
    // By now flash_ holds the image, so its model record describes the new firmware, while the
    // current values come from the saved copies. Longer text is cut to fit the buffer.
    std::snprintf(text, sizeof text,
                  "You are going to update the:\n\n    %s (model_id=%u, fmt_id=%u)\n\nwith image for:\n\n"
                  "     %s (model_id=%u, fmt_id=%u)\n\n",
                  currentModelText_.c_str(), unsigned(currentModel_), unsigned(currentFormat_),
                  flash_->FormatModelRecord(), unsigned(imageModel_), unsigned(imageFormat_));
    // Any answer other than Yes abandons the run.
    if (context_.ask(box(std::string(text) + "Do you want to continue?\n", "Device Model change detected",
                         platform::MessageIcon::Warning, platform::MessageButtons::YesNo)) !=
        platform::AnswerYes) {
        log("Programming abandoned.\n");
        return false;
    }
    return true;
}

bool StrovikUpdate::askProduction() {
    // An unread emulator gets the same value as an unset number, so it leads to the question as
    // well.
    const std::uint32_t prn = flashRead_ ? flash_->Production() : 0xFFFFFFFF;
    // Level 0 is never asked, nor is anyone whose emulator already has a number other than 0 and
    // 0xFFFFFFFF.
    if (context_.level() == 0 || (prn != 0xFFFFFFFF && prn != 0))
        return true;
    // A missing callback counts as a cancelled question and ends the run.
    const std::optional<std::string> entered =
        context_.askProduction ? context_.askProduction() : std::nullopt;
    if (!entered) {
        log("Programming abandoned.\n");
        return false;
    }
    unsigned long number = 0;
    // The entry is read as hexadecimal, so "1f" gives 31; text with no leading hexadecimal number
    // gives 0xFFFFFFFF.
    const std::uint32_t newPrn =
        std::sscanf(entered->c_str(), "%lx", &number) == 1 ? std::uint32_t(number) : 0xFFFFFFFF;
    // The number is set in flash_ before ProgramFlash is called; without a FLASH file the entry is
    // not used.
    if (!manifest_.flash.empty() && newPrn != prn) {
        log("\nFLASH\n");
        flash_->SetProduction(int(newPrn));
        log(std::string("  New ") + flash_->FormatPrnRecord() + "\n");
    }
    return true;
}

// Programs FLASH, then EEPROM, then the trace board, and stops at the first failure.
bool StrovikUpdate::program() {
    flash_->SetProgressStream(context_.log);
    log("\n");
    if (!manifest_.flash.empty()) {
        log("Programming FLASH:\n");
        link_->ParamSet("txrxmode", "none");
        if (!flash_->ProgramFlash(link_, kUpdateFlashModule, nullptr)) {
            log(std::string("\n  ERROR: ") + flash_->LastError() + "\n");
            // This way out skips the disconnect at the end, so the link stays open after a FLASH
            // failure.
            context_.ask(box(flash_->LastError(), "Device update error", platform::MessageIcon::Error));
            return false;
        }
    }
    // Stays true when a part has no file, so absent parts count as done. A failed EEPROM update
    // keeps the trace board from being programmed.
    bool ok = true;
    if (usb_ && !manifest_.eeprom.empty())
        ok = updateImage(unsigned(manifest_.model), manifest_.eeprom.c_str(), eeprom_, device_.c_str(),
                         context_.broker, context_.log, 0) != 0;
    if (ok && usb_ && !manifest_.etm.empty())
        ok = programTraceBoard(manifest_.etm.c_str(), link_, context_.broker, context_.log,
                               context_.parentWindow, context_.wait) != 0;
    if (ok) {
        log("\nProgrammed OK\n");
        context_.ask(box(usb_
                             ? "Emulator updated successfully.\n\nPlease disconnect the emulator from USB "
                               "port,\nturn the emulator power off and on\nand then connect it again."
                             : "Emulator updated successfully.\n\nPlease turn the emulator power off and on.",
                         SONDREL_PROGRAM_NAME, platform::MessageIcon::Information));
    } else {
        context_.ask(box("Emulator update error"));
    }
    // Done after success and after an EEPROM or trace-board failure alike. The pointer is cleared
    // before linkClosed is called, so the listener finds no link. Nothing later uses link_; the
    // destructor needs only the broker.
    context_.connect->Disconnect(context_.linkObject);
    context_.linkObject = nullptr;
    if (context_.linkClosed)
        context_.linkClosed();
    return ok;
}

void updateOlderUnit(DiagContext& context, IOrvCom* link) {
    // Declared before the first return so that each way out restores the directory.
    CurrentDirectory directory;
    if (!link || !context.log)
        return;
    const std::optional<std::string> path = chooseManifest(context, directory);
    if (!path) {
        directory.restore();
        context.write("Programming abandoned.\n");
        return;
    }
    context.write("\n\nProgramming using " + *path + " file.\n");
    if (context.showState)
        context.showState();
    link->Reset();
    context.pause(500);
    // Turns the legacy code's plain-text question into a Yes/No box; anything but Yes is false.
    const QuestionSink ask = [&context](const std::string& text) {
        return context.ask(box(text, SONDREL_PROGRAM_NAME, platform::MessageIcon::Question,
                               platform::MessageButtons::YesNo)) == platform::AnswerYes;
    };
    // The context may supply its own clock; the system one is the fallback.
    LegacyClock& clock = context.legacyClock ? *context.legacyClock : LegacyClock::system();
    // Zero means success here, the reverse of the EEPROM and trace-board calls above.
    if (legacyUpdateUnit(link, path->c_str(), *context.log, context.level(), ask, clock) == 0) {
        context.ask(box("Firmware update OK\nTurn the emulator off and on."));
        context.connect->Disconnect(context.linkObject);
        context.linkObject = nullptr;
        if (context.linkClosed)
            context.linkClosed();
    } else {
        context.ask(box("Firmware update error.", SONDREL_PROGRAM_NAME, platform::MessageIcon::Error));
        // Makes chooseManifest ask next time instead of silently taking the same file again. The
        // link is left connected on this branch.
        if (context.settings)
            context.settings->updateFileRefused = true;
    }
}

} // namespace

void onUpdateFirmware(DiagContext& context) {
    IOrvCom* link = context.link();
    if (!context.connect || !link || !context.log)
        return;
    // The comparison ignores case, and any other name, an empty one included, takes the
    // boot-loader path.
    if (strcasecmp(context.emulatorName().c_str(), "Strovik") != 0) {
        updateOlderUnit(context, link);
        return;
    }
    // The temporary is destroyed at the end of this statement, so its cleanup is finished before
    // the command returns.
    StrovikUpdate(context, link).run();
}

} // namespace sondrel
