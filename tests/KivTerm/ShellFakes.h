/*
 * Lets a test drive a shell without a real target, host or terminal and then look at what reached
 * each of them. Text that arrives at the chain, host or terminal is stored under a mutex, and a
 * test reads it back as a copy or polls for it through eventually() when the shell works on
 * another thread. Public fields are the test's controls: they decide what the next call answers.
 * Fakes built on a link, command or terminal class call shutdown() in their own destructor, while
 * their members still exist.
 */
#pragma once
// Stand-ins for what a shell talks to: a scripted command chain that records what it received, a
// target with system variables and a file folder, a run state, a host, and a terminal that records
// what it shows and hands out queued lines.

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Eventually.h"
#include "KivCommand/KivCommand.h"
#include "KivCommand/ShellLineRunner.h"
#include "KivTerm/KivTerm.h"
#include "KivTerm/ShellTargetLink.h"
#include "KivTerm/ShellVarStore.h"

// The bytes of a file as text; empty when it cannot be read.
inline std::string readWholeFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are on disk. If the open fails, nothing is inserted and
    // the result is the empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder for the running test, named after it; the test removes it.
inline std::filesystem::path makeTestFolder(const std::string& prefix) {
    // A parameterised test's name holds a '/': kept, it would make a folder inside a folder, and removing
    // the test's folder would leave the outer one behind.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    // The process id keeps test programs running at the same time apart: prefix "kivterm-do-", id
    // 812 and test MissingFiles give "kivterm-do-812-MissingFiles".
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + name);
    // An existing folder is no error here, so contents left by an earlier process with the same id
    // would still be in it.
    std::filesystem::create_directories(folder);
    return folder;
}

// Words: "echo <text>" writes the text; "fail" -2; "syntax" -99; "ok", "path" 1; "sleep" 20 ms;
// "readmore" reads two lines through the command input; "break" raises the bus given to breakOn; "if"
// and "while" with a number write 1 when it is not 0, else 0, and fail on anything else; any other
// word is not recognised. Every line is recorded.
class FakeChain : public KivCommand {
public:
    explicit FakeChain(const char* name = "FakeChain") : KivCommand(name) {}
    ~FakeChain() { shutdown(); }

    // A positive result means handled, 0 not recognised and a negative one failed. The line is
    // recorded before it is looked at, so unknown and failing lines are found in lines() too.
    std::int32_t execute(const char* line, KivCommandInput* input, std::ostream* out) override {
        const std::string text(line);
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        }
        // Called after the lock is released, so the callback may itself call lines() without
        // deadlocking.
        if (onLine)
            onLine(text);
        // With no space in the line, find gives npos and the whole line is the word.
        const std::string word = text.substr(0, text.find(' '));
        if (word == "echo") {
            *out << (text.size() > 5 ? text.substr(5) : std::string()) << '\n';
            return 1;
        }
        if (word == "ok" || word == "path")
            return 1;
        if (word == "if" || word == "while") {
            // Takes what follows the word and one space: "while 3" gives "3", and a bare "while"
            // gives an empty condition.
            const std::string condition = text.size() > word.size() ? text.substr(word.size() + 1) : "";
            char* end = nullptr;
            const long value = std::strtol(condition.c_str(), &end, 0);
            // Base 0 also accepts hexadecimal and octal. For "x" the end pointer stays on the 'x',
            // which counts as an error; an empty condition needs its own test, because there the
            // end pointer is already on the terminator.
            if (condition.empty() || *end != '\0') {
                *out << "bad condition " << condition;
                return -1;
            }
            *out << (value != 0 ? '1' : '0');
            return 1;
        }
        // A bare "cd" only prints the folder. "cd sub" needs an input to change it through, and a
        // refused change gives -1 with no output.
        if (word == "cd") {
            // As the high-level-language set's CD: the folder belongs to the shell that typed it.
            if (text.size() > 3 && (input == nullptr || !input->setCurrentFolder(text.substr(3))))
                return -1;
            *out << (input != nullptr ? input->currentFolder() : std::string()) << '\n';
            return 1;
        }
        if (word == "fail")
            return -2;
        // The shell to end is the one behind the input; without an input a null shell is passed
        // on.
        if (word == "quit") {
            endShellRuns(input != nullptr ? input->getShell() : nullptr);
            return 1;
        }
        if (word == "syntax")
            return -99;
        // Sleeps without holding mutex_, so a test can read lines() meanwhile.
        if (word == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 1;
        }
        if (word == "readmore") {
            char buffer[64];
            // Stops early when the input runs out. The lines read are dropped; what matters is
            // that the shell does not get to run them. Needs a non-null input.
            for (int i = 0; i < 2 && !input->atEnd(); ++i)
                input->getLine(buffer, sizeof buffer);
            return 1;
        }
        return 0;
    }
    std::int32_t help(std::ostream* out, const char* filter) override {
        if (out)
            *out << "chain help [" << filter << "]\n";
        return 0;
    }

    // Returns a copy, so the caller can walk it while more lines arrive.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Compares whole lines and looks at the full record, so a line that came before the call also
    // counts.
    bool waitFor(const std::string& line) const {
        return eventually([&] {
            const std::vector<std::string> seen = lines();
            return std::find(seen.begin(), seen.end(), line) != seen.end();
        });
    }

    // Runs on the thread that calls execute, before the command takes effect. It is not guarded by
    // mutex_, so set or clear it only while no line is being executed.
    std::function<void(const std::string&)> onLine;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Answers variable and file lookups from a map and a folder. Each variable write goes both into
// the map, where a later one replaces it, and into an ordered list, where it stays visible.
class FakeTarget : public ShellTargetLink {
public:
    // The base is initialised first, so it gets the name before the name is moved into name_.
    explicit FakeTarget(std::string targetName, std::filesystem::path folder = {})
        : ShellTargetLink(targetName + ".target"), name_(std::move(targetName)), folder_(std::move(folder)) {}
    ~FakeTarget() { shutdown(); }

    std::string targetName() const override { return name_; }
    // Returns 1 when the variable is found; otherwise 0, leaving value untouched.
    int getSysVar(std::string_view name, std::string& value) override {
        std::lock_guard lock(mutex_);
        auto it = vars.find(std::string(name));
        if (it == vars.end())
            return 0;
        value = it->second;
        return 1;
    }
    void setSysVar(std::string_view name, std::string_view value) override {
        std::lock_guard lock(mutex_);
        vars[std::string(name)] = std::string(value);
        written.emplace_back(name, value);
    }
    // Adds the extension only to a name without one: "sub" with ".mac" becomes "sub.mac", while
    // "run.txt" stays. A folder also counts as existing, which lets a test offer a macro that is
    // found but cannot be read.
    bool findFile(const std::string& name, const std::string& extension, std::string& path) override {
        std::filesystem::path file = folder_ / name;
        if (!file.has_extension())
            file += extension;
        if (!std::filesystem::exists(file))
            return false;
        path = file.string();
        return true;
    }
    bool listSysVars(std::vector<ShellSysVar>& entries) override {
        entries = table;
        return hasTable;
    }
    // Keeps the arguments as they arrive, so a test sees the defaults the shell filled in.
    bool setPollTiming(std::int32_t maximumMs, std::int32_t step) override {
        polls.emplace_back(maximumMs, step);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> writes() {
        std::lock_guard lock(mutex_);
        return written;
    }

    std::map<std::string, std::string> vars;
    bool hasTable = false;
    std::vector<ShellSysVar> table;
    std::vector<std::pair<std::int32_t, std::int32_t>> polls;

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> written;
    std::string name_;
    std::filesystem::path folder_;
};

class FakeState : public ShellStateLink {
public:
    FakeState() : ShellStateLink("FakeState") {}
    ~FakeState() { shutdown(); }
    int getSuspend() override { return suspended.load(); }
    void suspend(int level) override { suspended.store(level); }
    // Counts only notifications with all mask bits set; a narrower mask adds 0.
    void change(std::uint32_t mask) override { changes.fetch_add(mask == 0xFFFFFFFFu ? 1 : 0); }

    std::atomic<int> suspended{0};
    std::atomic<int> changes{0};
};

class FakeHost : public ShellHost {
public:
    // The first match wins, and name is rewritten to the spelling held in targets, so the caller
    // goes on with the known form.
    TargetLookup findTarget(std::string& name) override {
        std::lock_guard lock(mutex);
        for (const auto& [known, active] : targets)
            if (shellNamesEqual(known, name, true)) {
                name = known;
                return active ? TargetLookup::active : TargetLookup::inactive;
            }
        return TargetLookup::notFound;
    }
    bool listTargets(std::vector<ShellTargetInfo>& list) override {
        list = infos;
        return true;
    }
    // A negative first part stands for an unknown version, which is the default. Set to {2, 3, 7},
    // the call returns true.
    bool programVersion(int parts[3]) override {
        std::lock_guard lock(mutex);
        std::copy(version.begin(), version.end(), parts);
        return version[0] >= 0;
    }
    void sysLogWrite(std::string_view text) override {
        std::lock_guard lock(mutex);
        sysLog.emplace_back(text);
    }
    void restoreTargetWindows(const std::string& target) override {
        std::lock_guard lock(mutex);
        restored.push_back(target);
    }
    // A set macroError refuses the file and records nothing; nullopt means added. An accepted call
    // is kept as, for example, "a.mac@F1 top 0".
    std::optional<std::string> addMacroFile(const std::string& file, const std::string& target, bool atTop,
                                            int options) override {
        std::lock_guard lock(mutex);
        if (!macroError.empty())
            return macroError;
        macros.push_back(file + "@" + target + (atTop ? " top " : " end ") + std::to_string(options));
        return std::nullopt;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> targets;
    std::vector<ShellTargetInfo> infos;
    std::vector<std::string> sysLog;
    std::vector<std::string> restored;
    std::vector<std::string> macros;
    std::string macroError;
    std::array<int, 3> version{-1, 0, 0};
};

// A terminal that keeps everything it shows and hands out the lines queued with type(); closing it
// makes every waiting gets return an empty line.
class RecordingTerm : public KivTerm {
public:
    // Closing comes first so that a thread blocked in gets is released, and both calls run before
    // the mutex and the condition variable are destroyed.
    ~RecordingTerm() {
        close();
        shutdown();
    }
    void puts(const char* text) override {
        std::lock_guard lock(mutex_);
        shown_ += text;
        ++putsCalls_;
        putsTexts_.emplace_back(text);
    }
    void gets(char* buffer, std::int32_t size) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !lines_.empty() || !isActive(); });
        // Closing wins over queued lines: once the terminal is inactive, lines still waiting are
        // not handed out.
        if (!isActive() || lines_.empty()) {
            buffer[0] = 0;
            return;
        }
        const std::string line = lines_.front();
        lines_.pop_front();
        const std::size_t n = std::min(line.size() + 1, static_cast<std::size_t>(size));
        std::memcpy(buffer, line.c_str(), n);
    }
    void type(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    // The flag is cleared under the mutex, so a waiting gets cannot check its condition, miss the
    // change and then sleep through the notification.
    void close() {
        std::lock_guard lock(mutex_);
        flags.fetch_and(~active);
        changed_.notify_all();
    }
    std::string shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<std::string> putsTexts() const {
        std::lock_guard lock(mutex_);
        return putsTexts_;
    }
    // Searches all text joined together, so a match may span several puts calls or date from
    // before the wait.
    bool waitShown(const std::string& text) const {
        return eventually([&] { return shown().find(text) != std::string::npos; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::string shown_;
    int putsCalls_ = 0;
    // One entry for each puts call, for tests that care how output was split; shown_ loses those
    // borders.
    std::vector<std::string> putsTexts_;
};
