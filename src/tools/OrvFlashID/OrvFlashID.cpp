/*
 * Carries out the flash tool's operations on one host-side image and a controller reached through
 * the caller's link. Each device operation follows the same path: readyFor() checks image and
 * link, controllerFor() builds a controller for this call, start() probes and gates it, and
 * finish() records the error and leaves the module. Programming adds a routine that some
 * controllers need loaded before the erase and removed at the end. Results are 1 or 0, with
 * failure texts from the device kept in error_.
 */
#include "tools/OrvFlashID/OrvFlashID.h"

#include "modules/frame/FormatString.h"
#include "tools/OrvFlashID/FlashImageFile.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace orvflash {

namespace {

// The division is exact: 2032 blocks for the main area and 16 for the identification area.
constexpr int MAIN_AREA_BLOCKS = int(MAIN_AREA_SIZE / 256);
constexpr int ID_AREA_BLOCKS = int(ID_AREA_SIZE / 256);
constexpr const char* NO_IMAGE = "There is no flash image buffer.";
constexpr const char* NO_LINK = "No link to the device.";

void realWait(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

} // namespace

void OrvFlashID::setWait(WaitFunction wait) {
    wait_ = std::move(wait);
}

void OrvFlashID::setClock(Clock clock) {
    clock_ = std::move(clock);
}

int OrvFlashID::AllocImage() {
    if (!image_.allocate()) {
        error_ = "Cannot allocate memory for the flash image buffer.";
        return 0;
    }
    return 1;
}

int OrvFlashID::FreeImage() {
    image_.release();
    return 1;
}

int OrvFlashID::SetProgressStream(void* stream) {
    // The pointer must have been a std::ostream* when it became void*; a derived stream has to be
    // converted first, since static_cast cannot adjust it here. Null turns the progress text off.
    progress_ = static_cast<std::ostream*>(stream);
    return 1;
}

// Data longer than the room is cut, and shorter data leaves the rest of the area as it was. `to`
// is null without an image, which the first check catches before the copy.
bool OrvFlashID::copyIn(std::uint8_t* to, std::size_t room, const std::uint8_t* data, int length) {
    if (!image_.allocated() || !data || length < 0)
        return false;
    std::memcpy(to, data, std::min<std::size_t>(std::size_t(length), room));
    // The new bytes may include the slot byte, which decides where the record lies.
    image_.updateRecordOffset();
    return true;
}

int OrvFlashID::SetImage(const std::uint8_t* data, int length) {
    return copyIn(image_.data(), IMAGE_SIZE, data, length) ? 1 : 0;
}

int OrvFlashID::SetIdArea(const std::uint8_t* data, int length) {
    return copyIn(image_.idArea(), ID_AREA_SIZE, data, length) ? 1 : 0;
}

// Both values are known to be non-negative before the sum, so the conversion to size_t cannot
// wrap. Offset 0x7FFFF with length 2 ends at 0x80001 and is refused; a null pointer passes with
// length 0.
bool OrvFlashID::rangeUsable(int offset, int length, const void* bytes) const {
    return image_.allocated() && (bytes || length == 0) && offset >= 0 && length >= 0 &&
           std::size_t(offset) + std::size_t(length) <= IMAGE_SIZE;
}

// A range that leaves the image is refused whole, where SetImage() would cut it.
int OrvFlashID::WriteImage(int offset, int length, const std::uint8_t* data) {
    if (!rangeUsable(offset, length, data))
        return 0;
    if (length > 0)
        std::memcpy(image_.data() + offset, data, std::size_t(length));
    return 1;
}

int OrvFlashID::ReadImage(int offset, int length, std::uint8_t* buffer) {
    if (!rangeUsable(offset, length, buffer))
        return 0;
    if (length > 0)
        std::memcpy(buffer, image_.data() + offset, std::size_t(length));
    return 1;
}

int OrvFlashID::MainAreaBounds(int* start, int* size) {
    if (start)
        *start = 0;
    if (size)
        *size = int(MAIN_AREA_SIZE);
    return 1;
}

int OrvFlashID::IdAreaBounds(int* start, int* size) {
    if (start)
        *start = int(ID_AREA_START);
    if (size)
        *size = int(ID_AREA_SIZE);
    return 1;
}

int OrvFlashID::ReadImageFile(const char* path) {
    if (!image_.allocated())
        return 0;
    if (!path) {
        error_ = "No flash image file given.";
        return 0;
    }
    // The reader reports success as an empty text, so anything else becomes the error.
    std::string failure = readFlashImageFile(path, image_);
    if (!failure.empty()) {
        error_ = std::move(failure);
        return 0;
    }
    return 1;
}

bool OrvFlashID::readyFor(IOrvCom* link) {
    if (image_.allocated() && link)
        return true;
    // With both missing, the link is the one reported.
    error_ = link ? NO_IMAGE : NO_LINK;
    return false;
}

FlashController OrvFlashID::controllerFor(IOrvCom& link, int module) {
    // An empty wait function selects the real sleep, so setWait() is optional.
    return FlashController(link, module, progress_, wait_ ? wait_ : WaitFunction(realWait));
}

// After a failed probe the module is not left, as the caller returns at once; after a refusal by
// the gate, finish() leaves it. Callers must therefore not call finish() when this returns false.
bool OrvFlashID::start(FlashController& controller) {
    if (!controller.probe()) {
        error_ = controller.error();
        return false;
    }
    // Stored before the gate, so the versions are kept for a refused controller too.
    controllerVersion_ = controller.version();
    controllerSubVersion_ = controller.subVersion();
    if (!controller.gate()) {
        finish(controller, false);
        return false;
    }
    return true;
}

int OrvFlashID::finish(FlashController& controller, bool ok) {
    // The text is copied before leave(), so nothing that happens while leaving can replace it.
    if (!ok)
        error_ = controller.error();
    controller.leave();
    return ok ? 1 : 0;
}

int OrvFlashID::readArea(IOrvCom* link, int module, std::uint8_t pointCommand, std::uint8_t* into,
                         int blocks) {
    if (!readyFor(link))
        return 0;
    FlashController controller = controllerFor(*link, module);
    if (!start(controller))
        return 0;
    const bool ok = controller.readArea(pointCommand, into, blocks);
    const int result = finish(controller, ok);
    // Done after a failure as well, because the blocks read up to then stay in the image and may
    // have brought a new slot byte.
    image_.updateRecordOffset();
    return result;
}

int OrvFlashID::ReadMainArea(IOrvCom* link, int module) {
    return readArea(link, module, FlashController::POINT_MAIN, image_.data(), MAIN_AREA_BLOCKS);
}

int OrvFlashID::ReadIdArea(IOrvCom* link, int module) {
    return readArea(link, module, FlashController::POINT_ID, image_.idArea(), ID_AREA_BLOCKS);
}

// Programs, then verifies, with a pointer command ahead of each pass. `start` is an offset into
// the image, while pointCommand picks the area on the device, so the two must match. The chain
// stops at the first failure and leaves its text in the controller.
bool OrvFlashID::programArea(FlashController& controller, std::uint8_t pointCommand, const char* pointFailure,
                             std::size_t start, std::size_t length) {
    return controller.point(pointCommand, pointFailure) && controller.program(image_.data(), start, length) &&
           controller.point(pointCommand, pointFailure) && controller.verify(image_.data(), start, length);
}

int OrvFlashID::ProgramFlash(IOrvCom* link, int module, const char* options) {
    if (!readyFor(link))
        return 0;
    enum class IdMode { Repair, Fill0, Fill1, AsIs } mode = IdMode::Repair;
    // The first match in this order wins, so hwfill0 beats hwfill1 when both are given; no match
    // means Repair.
    if (options && std::strstr(options, "hwfill0"))
        mode = IdMode::Fill0;
    else if (options && std::strstr(options, "hwfill1"))
        mode = IdMode::Fill1;
    else if (options && std::strstr(options, "hwnofix0"))
        mode = IdMode::AsIs;

    FlashController controller = controllerFor(*link, module);
    if (!start(controller))
        return 0;
    const bool routine = controller.routineNeeded();
    auto removeAndLeave = [&] {
        // The routine must not stay behind a failed load or erase; the first failure is what is reported.
        const std::string failure = controller.error();
        controller.removeRoutine();
        error_ = failure;
        controller.leave();
        return 0;
    };
    if (routine && !controller.loadRoutine())
        return removeAndLeave();
    if (progress_)
        *progress_ << "Erasing " << std::flush;
    if (!controller.erase(FlashController::CHIP_ERASE))
        return routine ? removeAndLeave() : finish(controller, false);
    if (progress_)
        *progress_ << "\nProgramming " << std::flush;

    // Trailing 0xFF bytes equal erased flash, so they are neither sent nor verified. An entirely
    // erased area still sends one byte.
    if (!programArea(controller, FlashController::POINT_MAIN, "\nCommunication error %s in flash programming",
                     0, image_.usedLength(0, MAIN_AREA_SIZE)))
        return finish(controller, false);
    // These edits change the host's image itself and last beyond this call. They come before
    // usedLength() so that it sees the result: a record at 16 with tag 30 and zeros behind it
    // shrinks from 4096 bytes to at most 46.
    if (mode == IdMode::Fill0 || mode == IdMode::Fill1)
        image_.fillIdHeader(mode == IdMode::Fill0 ? 0x00 : 0xFF);
    else if (mode == IdMode::Repair)
        image_.repairIdArea();
    if (!programArea(controller, FlashController::POINT_ID, "Communication error %s in flash programming",
                     ID_AREA_START, image_.usedLength(ID_AREA_START, ID_AREA_SIZE)))
        return finish(controller, false);
    if (progress_)
        *progress_ << "\n" << std::flush;
    // A routine left in the controller is a failure of its own, not a success to report.
    return finish(controller, !routine || controller.removeRoutine());
}

int OrvFlashID::ProgramIdArea(IOrvCom* link, int module) {
    if (!readyFor(link))
        return 0;
    FlashController controller = controllerFor(*link, module);
    if (!start(controller))
        return 0;
    const bool routine = controller.routineNeeded();
    auto removeAndLeave = [&] {
        // A copy, not a reference: error() refers to the controller's own string, which
        // removeRoutine() may rewrite.
        const std::string failure = controller.error();
        if (routine)
            controller.removeRoutine();
        error_ = failure;
        controller.leave();
        return 0;
    };
    if (routine && !controller.loadRoutine())
        return removeAndLeave();
    // erase() takes no address, so the identification area is pointed at first.
    if (!controller.point(FlashController::POINT_ID, "Communication error %s in flash programming"))
        return removeAndLeave();
    if (progress_)
        *progress_ << "Erasing " << std::flush;
    if (!controller.erase(FlashController::SECTOR_ERASE))
        return removeAndLeave();
    if (progress_)
        *progress_ << "\nProgramming " << std::flush;
    // The whole area goes out as it stands, trailing 0xFF included, with none of the header repair
    // that ProgramFlash() applies.
    if (image_.usedLength(ID_AREA_START, ID_AREA_SIZE) != 0 &&
        !programArea(controller, FlashController::POINT_ID, "Communication error %s in flash programming",
                     ID_AREA_START, ID_AREA_SIZE))
        return finish(controller, false);
    if (progress_)
        *progress_ << "\n" << std::flush;
    // The removal runs while the argument is evaluated, thus before finish() leaves the module. If
    // it fails, the call returns 0 although the area was programmed and verified.
    return finish(controller, !routine || controller.removeRoutine());
}

int OrvFlashID::SetFormatVersion(int version) {
    // The same two versions that the image file reader accepts.
    if (version != 0 && version != 1)
        return 0;
    image_.setTagAndVersion(version);
    return image_.allocated() ? 1 : 0;
}

int OrvFlashID::SetModel(int number, std::uint32_t date, int time) {
    image_.setModel(number, date, time);
    return image_.allocated() ? 1 : 0;
}

const char* OrvFlashID::FormatModelRecord() {
    // The text is held in a member so the returned pointer outlives the call; the next call
    // replaces it. The production line has its own member, so both pointers can be in use
    // together.
    modelLine_ = image_.modelLine();
    return modelLine_.c_str();
}

const char* OrvFlashID::FormatPrnRecord() {
    productionLine_ = image_.productionLine();
    return productionLine_.c_str();
}

int OrvFlashID::RecordOffset() {
    // Worked out from the slot byte as it is now, not taken from the offset the image keeps.
    return image_.allocated() ? FlashImage::recordOffsetOf(image_.idArea()) : DEFAULT_RECORD_OFFSET;
}

int OrvFlashID::SetProduction(int number) {
    // The clock is read for -1 too, but setProduction() then ignores the time.
    image_.setProduction(number, clock_ ? clock_() : localNow());
    return image_.allocated() ? 1 : 0;
}

} // namespace orvflash
