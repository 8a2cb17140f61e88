#pragma once
// The hardware-event setup of an 80186 target: which signal drives which input of the emulator's event
// hardware, the comparators' ranges and the counter, trace and external-signal settings. The target owns
// one for its lifetime; the setup form edits it, the run control applies it before every run and the
// main thread's setup requests save, load, apply and clear it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "KivLoI186/KivLoCpu186.h"
#include "KivManager/eventsetup/KivSetupArchive.h"
#include "core/KivGate.h"

class KivEval;
class KivLoDrm;

class KivSetupDoc : public KivLoEventSetup {
public:
    // Comparator kinds and modes of the debug-resource layer's comparator control.
    enum Comparator : std::uint32_t { Data = 1, Address = 2 };
    enum Mode : std::uint32_t { Clear = 1, Range = 3, Pattern = 4 };
    static constexpr std::uint32_t allComparators = 7;

    // Where an apply stopped: the list and the range that failed.
    struct ApplyResult {
        bool applied = false; // the event hardware was loaded
        int failedList = -1;  // KivSetupContent::List, -1 when no range failed
        KivSetupRange failedRange;
        // Names the list and the range's texts; empty when no range failed.
        std::string message() const;
    };

    // target: the name the main thread's setup requests use for it.
    explicit KivSetupDoc(std::string target);
    ~KivSetupDoc() override;

    KivGate<KivLoDrm>& drmGate() { return drm_; }
    KivGate<KivEval>& evalGate() { return eval_; }

    KivSetupContent content() const;
    // Changes the setup under its lock; markModified as the change asks.
    void change(const std::function<void(KivSetupContent&)>& edit, bool markModified = true);
    bool isModified() const;
    void setModifiedFlag(bool modified);

    // Back to the default setup, marked modified: a cleared setup still has to be applied.
    void deleteContents();
    std::vector<std::uint8_t> saveBytes() const;
    // Takes the setup over only when the whole archive read; then marks it modified and updates the
    // views. false with the reason, the setup as it was, otherwise.
    bool loadBytes(std::span<const std::uint8_t> bytes, std::string& error);
    bool openDocument(const std::string& path, std::string& error);
    // Writes the setup; the modified mark stays as it was.
    bool saveDocument(const std::string& path, std::string& error) const;
    // Closing the setup window never asks to save.
    int canCloseFrame() const { return 1; }

    ApplyResult applySetup();
    // 0, or -1 when a range of the list fails (where, when given, says which).
    int applyRanges(const std::vector<KivSetupRange>& list, std::uint32_t kind, std::uint32_t number,
                    std::uint32_t mode, KivSetupRange* failed = nullptr);
    // The mask and value of a pattern text, read from its last character until one that is no bit.
    static void patternBits(const std::string& text, std::uint32_t& mask, std::uint32_t& value);
    // The title the setup form gives a range list.
    static std::string listTitle(int list);

    // A request of the main thread: "s<file>" save, "l<file>" load, "a" apply, "X" mark applied, "c"
    // clear. 0, or -1 when a file could not be read or written or an apply stopped at a range: the
    // reason goes to the program log and, when given, to `reason` (emptied on success).
    int command(const std::string& text, std::string* reason = nullptr);

    // The views, told of every change the document makes itself, and told once, when the target that
    // owns the document deletes it, that they must let go of it: `gone` runs on the deleting thread
    // before the document is destroyed, and a view does not call removeView after it.
    int addView(std::function<void()> update, std::function<void()> gone = {});
    void removeView(int id);
    void updateAllViews();

    // The run control's view of the document.
    void applyEventSetup() override;
    std::string eventSetupTarget() const override { return target_; }

private:
    std::string target_;
    mutable std::mutex mutex_;
    KivSetupContent content_ = KivSetupContent::defaultSetup();
    bool modified_ = true;
    KivGate<KivLoDrm> drm_{"KivSetupDoc-kivLoDrm"};
    KivGate<KivEval> eval_{"KivSetupDoc-kivEval"};
    std::mutex viewsMutex_;
    struct View {
        std::function<void()> update;
        std::function<void()> gone;
    };
    std::map<int, View> views_;
    int nextView_ = 1;
};
