/*
 * Routes trace requests to one of four source slots: two live ones and two that share a loaded
 * file. Calls that need current data go through updateStatus(), which rereads size, count and
 * status once the trace age of the shared state has moved, and looks for the trace module on its
 * first refresh. Starts, stops and file loads move that age through markChanged(), so the next
 * call refreshes. setTarget() has to come before the first refresh, because the module is looked
 * up once, by the target's family name. The public methods call one another with lock_ held, which
 * is why it is recursive.
 */
#include "orvemu/KivLoTraceOrvEmu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivLo/KivState.h"
#include "core/KivframeDebug.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/OrvTraceAccessOrvEmu.h"
#include "orvemu/OrvTraceDLL.h"

namespace {

constexpr std::size_t stackQueryBytes = 256;
// The trace-mode request of the emulator and trace modules: group 4, 1 read, 2 write.
constexpr std::uint16_t escapeBufferBytes = 128;

// The family becomes part of a library path, so path separators, ".." and the empty text are
// refused. The ranges are spelled out instead of using isalnum(), whose answer depends on the
// locale.
bool plainFamilyName(const std::string& family) {
    if (family.empty() || family.find("..") != std::string::npos)
        return false;
    return std::all_of(family.begin(), family.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

// Text beyond 95 characters is cut, which suits log lines but not messages of free length.
std::string format(const char* pattern, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

} // namespace

// The SourceUser slot stays null until bindTraceModule() fills it. Both file slots point at the
// same TraceFileIO, so whoever replaces file_ has to repoint both.
KivLoTraceOrvEmu::KivLoTraceOrvEmu(std::string_view name)
    : KivLoTrace(name), cpu_(std::string(name) + ".cpu"), asm_(std::string(name) + ".kivLoAsm"),
      universe_(std::string(name) + ".addrUniv"), raw_(std::make_unique<OrvTraceOrvEmu>()),
      file_(std::make_unique<TraceFileIO>()) {
    sources_[SourceRaw] = raw_.get();
    sources_[liveSources + SourceRaw] = file_.get();
    sources_[liveSources + SourceUser] = file_.get();
}

KivLoTraceOrvEmu::~KivLoTraceOrvEmu() {
    shutdown();
    // The module may still hold the access object: it goes first, while the module can be told.
    if (module_ != nullptr)
        module_->DefineAccess(nullptr);
    access_.reset();
    cpu_.disconnect();
    asm_.disconnect();
    universe_.disconnect();
}

// Defined here because the header only forward-declares OrvTraceDLL, and the conversion to its
// base needs the full type.
OrvTrace* KivLoTraceOrvEmu::traceModule() const {
    return module_.get();
}

// For "Tricore" the first name is "Tricore\TraceTricoreL2". A refused family gives two empty
// strings, at which bindTraceModule() stops its search.
std::array<std::string, 2> KivLoTraceOrvEmu::traceModuleNames(const std::string& family) {
    if (!plainFamilyName(family))
        return {};
    std::string name = family + "\\Trace" + family;
    if (family == "Tricore")
        name += "L2";
    return {name, "X" + name};
}

// Walks conditions of a 6-byte header (width at 0, mask flag at 3, value count at 4, range flag at
// 5) followed by an optional mask and then either the values or two range bounds. A width of 0
// ends the list. Width 2 with a mask and three values takes 6 + 2 + 6 = 14 bytes, so that query
// alone gives 15 with its terminator. If values and a range are both flagged, the values decide
// the length.
std::size_t KivLoTraceOrvEmu::queryLength(const std::uint8_t* query) {
    std::size_t length = 0;
    while (query[length] != 0) {
        const std::uint8_t* condition = query + length;
        const std::size_t width = condition[0];
        const bool hasMask = condition[3] != 0;
        const std::size_t values = condition[4];
        const bool hasRange = condition[5] != 0;
        if (values == 0 && !hasRange)
            return 0;
        length += 6 + (hasMask ? width : 0) + (values != 0 ? width * values : 2 * width);
    }
    return length + 1;
}

void KivLoTraceOrvEmu::markChanged() {
    if (KivKey<KivState> state{stateGate()})
        state->change(maskTrace);
}

// Tries the names in order and keeps the first library that loads; without one the raw trace
// becomes current. The module gets its access object before Init(), so it can already reach the
// raw samples there, and the two notifications leave it told that the CPU is stopped.
void KivLoTraceOrvEmu::bindTraceModule() {
    const std::array<std::string, 2> names =
        traceModuleNames(target_ != nullptr ? target_->familyName() : std::string());
    for (std::size_t attempt = 0; attempt < names.size() && !names[attempt].empty(); ++attempt) {
        auto candidate = std::make_unique<OrvTraceDLL>(names[attempt].c_str(), nullptr);
        if (candidate->IsLoaded()) {
            KIV_LOG(2, attempt == 0 ? "Loaded Trace... DLL" : "Loaded XTrace.... DLL");
            module_ = std::move(candidate);
            break;
        }
    }
    if (module_ == nullptr) {
        KIV_LOG(2, "Cannot load [X]Trace... DLL");
        current_ = SourceRaw;
        return;
    }
    sources_[SourceUser] = module_.get();
    access_ = std::make_unique<OrvTraceAccessOrvEmu>(*raw_, *this, target_);
    KIV_LOG(2, "OrvTrace::DefineAccess()");
    module_->DefineAccess(access_.get());
    KIV_LOG(2, "OrvTrace::Init()");
    module_->Init();
    module_->CpuRunningNotify(1);
    module_->CpuRunningNotify(0);
    current_ = SourceUser;
}

// Does nothing while the trace age is unchanged or the state cannot be reached, so callers can use
// it freely. statusAge_ is 0 only before the first refresh, which is what triggers the binding.
// The caller holds lock_.
void KivLoTraceOrvEmu::updateStatus() {
    std::uint32_t age = statusAge_;
    if (KivKey<KivState> state{stateGate()})
        age = state->getAge(maskTrace);
    if (age == statusAge_)
        return;
    raw_->setTarget(target_);
    if (statusAge_ == 0)
        bindTraceModule();
    OrvTrace* source = current();
    const std::uint16_t size = source->Size();
    std::uint32_t count = 0;
    const std::uint32_t status = source->Status(&count);
    if (current_ < liveSources) {
        // The file trace takes the live geometry, so that a file saved from it matches the source.
        file_->SetSize(size);
        file_->SetMaxCount(source->MaxCount());
        file_->Init();
    }
    // The source hears of a status once per change, not once per refresh.
    if (status != lastStatus_) {
        lastStatus_ = status;
        KIV_LOG(2, format("OrvTrace::StatusChangeNotify(0x%08x)", status));
        source->StatusChangeNotify(status);
    }
    readSourceError(status);
    sampleSize_ = size;
    count_ = count;
    // This is the age read before the source was queried. A change marked in the meantime gives a
    // different age, so the next call refreshes again.
    statusAge_ = age;
    KIV_LOG(2, format("UpdateStatus(count=%ld, status=0x%x)", static_cast<long>(count), lastStatus_));
}

// Asks the emulator for its text only if a live source reports MERR; a loaded file or a status
// without the bit clears the stored error. An error that went away and came back therefore counts
// as fresh again.
void KivLoTraceOrvEmu::readSourceError(std::uint32_t status) {
    std::string text;
    IOrvEmu* emu = target_ != nullptr ? target_->emulator() : nullptr;
    if ((status & OrvTrace::MERR) != 0 && emu != nullptr && current_ < liveSources) {
        char buffer[ORV_EMU_ERROR_TEXT_SIZE] = {};
        emu->KivGetError(buffer);
        text = buffer[0] != 0 ? buffer : "The emulator reports an error with its trace";
    }
    bool fresh = false;
    {
        std::lock_guard hold(errorLock_);
        // A non-empty text implies that an emulator was reached through target_, so the log call
        // below needs no null check. It runs after errorLock_ is released.
        fresh = !text.empty() && text != sourceError_;
        sourceError_ = text;
    }
    // Said once, where the user reads what went wrong; the TRACE commands repeat it while it holds.
    if (fresh)
        target_->systemLog(target_->targetName() + ": " + text);
}

std::string KivLoTraceOrvEmu::sourceError() {
    std::lock_guard hold(lock_);
    updateStatus();
    std::lock_guard holdError(errorLock_);
    return sourceError_;
}

// While recording, the age stands still, so views comparing it see no change until the trace
// stops. The maximum keeps it from going backwards.
std::uint32_t KivLoTraceOrvEmu::getAge() {
    std::lock_guard hold(lock_);
    if (!isRecording())
        if (KivKey<KivState> state{stateGate()})
            age_ = std::max(age_, state->getAge(maskTrace));
    return age_;
}

std::uint32_t KivLoTraceOrvEmu::getSampleSize() {
    std::lock_guard hold(lock_);
    updateStatus();
    return sampleSize_;
}

std::uint32_t KivLoTraceOrvEmu::getCount(KivTraceIndex& count) {
    std::lock_guard hold(lock_);
    // During a recording the last known count is returned without asking the source. Once
    // checkStatus() sees the end, the bit is clear and the refresh runs.
    if ((lastStatus_ & OrvTrace::MACTIVE) == 0)
        updateStatus();
    count = count_;
    return count_;
}

bool KivLoTraceOrvEmu::getSamples(KivTraceIndex from, void* buffer, std::uint32_t count) {
    std::lock_guard hold(lock_);
    updateStatus();
    if (buffer == nullptr)
        return false;
    // The buffer must hold count samples of sampleSize_ bytes. Clearing it first means that a
    // refused or short read leaves zeros rather than stale data.
    std::memset(buffer, 0, static_cast<std::size_t>(sampleSize_) * count);
    if (isRecording())
        return false;
    KIV_LOG(2, format("OrvTrace::GetSamples(%d, %d, ...)", static_cast<int>(from), static_cast<int>(count)));
    // A source reads at most 65535 samples per call: larger requests are split over several calls, and only
    // the full count delivered makes the read complete.
    OrvTrace* source = current();
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        // A request for 100000 samples becomes one call for 65535 and one for 34465.
        const auto chunk = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - done, 0xFFFF));
        const std::uint16_t delivered =
            source->GetSamples(from + done, chunk, bytes + static_cast<std::size_t>(done) * sampleSize_);
        done += delivered;
        if (delivered != chunk)
            break;
    }
    return done == count;
}

bool KivLoTraceOrvEmu::isRecording() {
    std::lock_guard hold(lock_);
    updateStatus();
    return (lastStatus_ & OrvTrace::MACTIVE) != 0;
}

bool KivLoTraceOrvEmu::setRecording(bool on) {
    std::lock_guard hold(lock_);
    updateStatus();
    std::uint32_t result = 0;
    if (on) {
        // Only live sources record, so a loaded file is left here: slot 2 goes back to 0 and 3 to
        // 1, undoing the step made by load().
        if (current_ >= liveSources)
            current_ -= liveSources;
        lastStatus_ = OrvTrace::MACTIVE;
        KIV_LOG(2, "OrvTrace::Start()");
        result = current()->Start();
    } else {
        KIV_LOG(2, "OrvTrace::Stop()");
        result = current()->Stop();
    }
    if (result == 0)
        return false;
    markChanged();
    return true;
}

// A null query searches with whatever the source already has set. SetQuery() answering 4 makes a
// hit Found; 3 still searches, but a hit is reported as NotSure with its index in found. A
// malformed query or an unknown answer also gives NotSure, with found left untouched, so callers
// cannot rely on the index from that result alone.
std::int32_t KivLoTraceOrvEmu::find(KivTraceIndex from, bool forward, const std::uint8_t* query,
                                    KivTraceIndex& found) {
    std::lock_guard hold(lock_);
    updateStatus();
    OrvTrace* source = current();
    std::uint16_t mode = 4;
    if (query != nullptr) {
        const std::size_t length = queryLength(query);
        if (length == 0)
            return NotSure;
        // The source expects one leading 0 byte in front of the conditions.
        std::array<std::uint8_t, stackQueryBytes> onStack;
        std::vector<std::uint8_t> onHeap;
        std::uint8_t* prefixed = onStack.data();
        // With the leading byte added, queries of up to 255 bytes fit on the stack.
        if (length + 1 > onStack.size()) {
            onHeap.resize(length + 1);
            prefixed = onHeap.data();
        }
        prefixed[0] = 0;
        std::memcpy(prefixed + 1, query, length);
        mode = source->SetQuery(static_cast<std::uint32_t>(length + 1), prefixed);
        if (mode == 0)
            return FindUnavailable;
        if (mode != 3 && mode != 4)
            return NotSure;
    }
    const std::uint32_t index = forward ? source->FindNext(from, 1) : source->FindPrev(from, 1);
    if (index == OrvTrace::NOT_FOUND)
        return NotFound;
    found = index;
    return mode == 4 ? Found : NotSure;
}

std::int32_t KivLoTraceOrvEmu::getOption(std::int32_t option) {
    std::lock_guard hold(lock_);
    updateStatus();
    if (option != optionMode)
        return 0;
    std::uint8_t request[escapeBufferBytes] = {4, 1};
    if (current()->TraceEscape(2, escapeBufferBytes, request) == 0)
        return 0;
    // The answer comes back in byte 0, which held the request's 4. A source that leaves it alone
    // thus falls outside 1 to 3 and reads as 0.
    return request[0] >= 1 && request[0] <= 3 ? request[0] : 0;
}

std::int32_t KivLoTraceOrvEmu::setOption(std::int32_t option, std::int32_t value) {
    std::lock_guard hold(lock_);
    updateStatus();
    if (option != optionMode)
        return 0;
    // Any value other than 2 or 3 selects mode 1.
    const std::uint8_t mode = value == 2 ? 2 : value == 3 ? 3 : 1;
    std::uint8_t request[escapeBufferBytes] = {4, 2, mode};
    return static_cast<std::int32_t>(current()->TraceEscape(3, escapeBufferBytes, request));
}

bool KivLoTraceOrvEmu::save(const char* path, char* error, std::size_t errorSize) {
    std::lock_guard hold(lock_);
    TraceFileIO file;
    char text[TraceFileIO::ERROR_TEXT_SIZE + 1] = {};
    const bool saved = file.Write(*current(), path, text) != 0;
    if (!saved)
        fileError(file, text, path, error, errorSize);
    return saved;
}

bool KivLoTraceOrvEmu::load(const char* path, char* error, std::size_t errorSize) {
    std::lock_guard hold(lock_);
    // Read beside the trace shown, which a file that fails to load leaves as it was.
    auto loaded = std::make_unique<TraceFileIO>();
    // The sample size is carried over from the previous file object, which updateStatus() keeps at
    // the live source's size.
    loaded->SetSize(file_->Size());
    char text[TraceFileIO::ERROR_TEXT_SIZE + 1] = {};
    if (loaded->Read(path, text) == 0) {
        fileError(*loaded, text, path, error, errorSize);
        return false;
    }
    file_ = std::move(loaded);
    // The assignment above freed the old file object, so both slots must be repointed before
    // anyone uses current().
    sources_[liveSources + SourceRaw] = file_.get();
    sources_[liveSources + SourceUser] = file_.get();
    if (current_ < liveSources)
        current_ += liveSources;
    // A file loaded over a file is as new to the views as the first one.
    markChanged();
    return true;
}

bool KivLoTraceOrvEmu::getSourceName(std::int32_t source, std::string& name) {
    std::lock_guard hold(lock_);
    // Only the two live slots have names; the second is refused while no trace module is bound.
    if (source < 0 || source >= liveSources || sources_[static_cast<std::size_t>(source)] == nullptr)
        return false;
    name = source == SourceRaw ? "Raw" : "User";
    return true;
}

std::int32_t KivLoTraceOrvEmu::selectSource(std::int32_t source) {
    std::lock_guard hold(lock_);
    // An unusable index is ignored and the return value is 0 either way; getSourceIndex() tells
    // what is selected. Choosing a live source also leaves a loaded file.
    if (source >= 0 && source < liveSources && sources_[static_cast<std::size_t>(source)] != nullptr)
        current_ = source;
    return 0;
}

std::int32_t KivLoTraceOrvEmu::escape(std::uint32_t code, std::uint16_t size, void* buffer) {
    std::lock_guard hold(lock_);
    return static_cast<std::int32_t>(current()->TraceEscape(code, size, buffer));
}

// Recording starts before the source is told that the CPU runs. setRecording() may switch from a
// file to a live source, so current() has to be fetched after it.
void KivLoTraceOrvEmu::cpuRunning() {
    std::lock_guard hold(lock_);
    updateStatus();
    setRecording(true);
    KIV_LOG(2, "OrvTrace::CpuRunningNotify(TRUE)");
    current()->CpuRunningNotify(1);
    lastStatus_ = OrvTrace::MACTIVE;
}

void KivLoTraceOrvEmu::cpuStopped() {
    std::lock_guard hold(lock_);
    updateStatus();
    KIV_LOG(2, "OrvTrace::CpuRunningNotify(FALSE)");
    current()->CpuRunningNotify(0);
}

void KivLoTraceOrvEmu::runRefused() {
    std::lock_guard hold(lock_);
    // Left on, the recording would show as collecting while the target stands still.
    setRecording(false);
    KIV_LOG(2, "OrvTrace::CpuRunningNotify(FALSE)");
    current()->CpuRunningNotify(0);
}

void KivLoTraceOrvEmu::checkStatus(std::uint32_t) {
    // Polled again and again by the status thread: while another thread works with the trace, this
    // poll is left to the next one rather than held up.
    std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold.owns_lock())
        return;
    OrvTrace* source = current();
    std::uint32_t count = 0;
    const std::uint32_t status = source->Status(&count);
    if (status == lastStatus_)
        return;
    KIV_LOG(2, format("OrvTrace::StatusChangeNotify(0x%08x)", status));
    source->StatusChangeNotify(status);
    // True only when the active bit went from set to clear. It must be worked out before
    // lastStatus_ is overwritten. The change mark then lets updateStatus() fetch the final count.
    const bool stoppedRecording =
        ((status ^ lastStatus_) & OrvTrace::MACTIVE) != 0 && (status & OrvTrace::MACTIVE) == 0;
    lastStatus_ = status;
    if (stoppedRecording)
        markChanged();
}
