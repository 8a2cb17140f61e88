#pragma once
// The performance-analysis engine of a target: named address ranges checked against the limits of the
// emulator's measuring hardware, handed to it, and its tick counts read back as times. Settings and
// results are kept in performance files. Its window and commands use it on the user-interface thread; a
// load of symbols re-evaluates the ranges from its own thread, so every call holds the engine's lock.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "KivTrace/perf/PrfAnlItem.h"
#include "KivTrace/perf/PrfAnlTarget.h"

class IOrvEmu;
class CevEval;

class PrfAnl {
public:
    PrfAnl() = default;
    // Registered windows hear that the engine goes.
    ~PrfAnl();
    PrfAnl(const PrfAnl&) = delete;
    PrfAnl& operator=(const PrfAnl&) = delete;

    static constexpr std::size_t maxNameLength = 30;

    // Binds the emulator (null when the link went away) and reads the hardware's limits.
    bool connect(IOrvEmu* emu);
    // The same emulator through another interface (the call-logging proxy laid over it or taken off):
    // later calls go through it, and the limits and results read so far stay.
    void rebind(IOrvEmu* emu);
    void setTarget(PrfAnlTarget* target) { target_ = target; }
    void setEvaluator(CevEval* evaluator) { evaluator_ = evaluator; }
    void setPasses(std::uint32_t n);

    bool getFileName(std::string& out) const;
    bool getItem(std::uint32_t i, PrfAnlItem& out) const;

    // check: the settings dialog's strict form; a file's lines are added without it.
    bool addRange(const std::string& name, const std::string& startExpr, const std::string& endExpr,
                  bool check, std::string& error);
    bool modifyRange(const std::string& oldName, const std::string& newName, const std::string& startExpr,
                     const std::string& endExpr, bool check, std::string& error);
    bool removeRange(const std::string& name);
    bool enableRange(const std::string& name);
    bool disableRange(const std::string& name);
    void clearAll();
    void clearResults();
    bool updateRanges();
    void registerWindow(PrfAnlWindow* window);
    void unregisterWindow(PrfAnlWindow* window);

    bool activate(std::string& error);
    bool disable(std::string& error);
    bool queryStatus(std::uint8_t& status);
    bool readResults();

    bool save(const std::string& path, std::string& error);
    bool load(const std::string& path, std::string& error);

    bool isConnected() const { return locked(connected_) != 0; }
    bool isModified() const { return locked(modified_) != 0; }
    std::uint32_t rangeCount() const { return locked(rangeCount_); }
    std::uint32_t enabledCount() const { return locked(enabledCount_); }
    std::uint32_t passes() const { return locked(passes_); }
    double totalTime() const { return locked(totalTime_); }
    double clockMHz() const { return locked(clockMHz_); }
    std::uint32_t minRangeSize() const { return locked(minRangeSize_); }
    std::uint32_t minGap() const { return locked(minGap_); }
    std::uint32_t maxRanges() const { return locked(maxRanges_); }
    std::uint64_t totalTicks() const { return locked(totalTicks_); }
    std::uint64_t auxTicks() const { return locked(auxTicks_); }

private:
    template <typename T> T locked(const T& field) const {
        const std::lock_guard lock(mutex_);
        return field;
    }

    struct Bounds {
        std::uint32_t start;
        std::uint32_t end;
    };

    int find(const std::string& name) const;
    bool evaluate(const std::string& expression, std::uint32_t& value, std::string& error);
    bool evaluateItem(const std::string& name, const std::string& startExpr, const std::string& endExpr,
                      Bounds& bounds, std::string& error);
    bool checkSize(const std::string& name, const Bounds& bounds, std::string& error) const;
    // The performance file separates an item's fields by commas, so a name holding one would not load.
    static bool checkNameText(const std::string& name, std::string& error);
    bool checkAgainst(const std::string& name, const Bounds& bounds, const std::string& otherName,
                      const Bounds& other, std::string& error) const;
    static void zeroResults(PrfAnlItem& item);
    void determineClock();
    void notifyWindows();
    bool readFile(std::FILE* file, std::string& error);
    // What a line of the settings leaves the reading to do: go on, stop at an item past the declared
    // count, or give up on a file of the wrong form.
    enum class SettingsLine { next, last, invalid };
    bool readSettings(std::FILE* file, std::string& line, bool& more);
    SettingsLine readSettingsLine(const std::string& line, std::uint32_t& declared);
    SettingsLine readItemLine(const std::string& line, std::size_t equals, std::uint32_t declared);
    void readResults(std::FILE* file, std::string& line);

    std::int32_t connected_ = 0;
    double clockMHz_ = 0;
    std::int32_t clockKnown_ = 0;
    IOrvEmu* emu_ = nullptr;
    CevEval* evaluator_ = nullptr;
    PrfAnlTarget* target_ = nullptr;
    std::vector<PrfAnlItem> items_;
    std::uint32_t rangeCount_ = 0;
    std::uint32_t enabledCount_ = 0;
    std::string fileName_;
    std::int32_t modified_ = 0;
    double totalTime_ = 0;
    std::uint32_t passes_ = 1;
    std::uint32_t minRangeSize_ = 2;
    std::uint32_t minGap_ = 1;
    std::uint32_t maxRanges_ = 8;
    std::uint64_t totalTicks_ = 0;
    std::uint64_t auxTicks_ = 0;
    // One entry per hardware slot; the tick arrays hold two words per slot (PrfAnlResultWords.h).
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint32_t> totals_;
    std::vector<std::uint32_t> mins_;
    std::vector<std::uint32_t> maxs_;
    std::vector<PrfAnlWindow*> windows_;
    // Recursive: reading a file adds its ranges through the public calls.
    mutable std::recursive_mutex mutex_;
};
