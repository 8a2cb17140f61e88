#pragma once
// A virtual X display of the test's own, on which a program runs with Qt's xcb platform and is driven
// with synthetic input as a user would drive it: key presses and clicks through xdotool, and what the
// screen shows read back through ImageMagick's import. The server picks a free display number itself
// (-displayfd), so tests running side by side never share one, and it ends with the test whatever the
// outcome. Keys do not repeat on it.

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "ToolOutput.h"

extern char** environ;

class VirtualDisplay {
public:
    static constexpr int width = 1280;
    static constexpr int height = 1024;

    // The programs a test on the display needs; empty when all are installed, else the first missing.
    static std::string missingTool() {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/import"})
            if (!std::filesystem::exists(tool))
                return tool;
        return {};
    }

    // A screen of the given size; the default one unless a test needs the size a user has.
    explicit VirtualDisplay(int screenWidth = width, int screenHeight = height)
        : screenWidth_(screenWidth), screenHeight_(screenHeight) {
        int numbers[2];
        if (::pipe(numbers) != 0)
            return;
        const std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
        std::vector<std::string> arguments = {"/usr/bin/Xvfb", "-displayfd", std::to_string(numbers[1]),
                                              "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                                              // A key xdotool presses is released a moment later; on a
                                              // busy machine that moment can pass the repeat delay, and
                                              // one Escape would close two windows.
                                              "-r"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, numbers[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(numbers[1]);
        // The server writes its display number once it accepts clients; a server that cannot start
        // closes the pipe instead.
        std::string number;
        pollfd wait{numbers[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&wait, 1, 30000) > 0) {
            char c = 0;
            if (::read(numbers[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(numbers[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (windowManager_ > 0) {
            ::kill(windowManager_, SIGTERM);
            ::waitpid(windowManager_, nullptr, 0);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // A real window manager (openbox) on this display, so that focus, activation and grabs behave as on
    // a user's desktop; returns once it manages windows. The file is one of the test's own, which the
    // manager's start-up touches. False when it is not installed or did not come up.
    bool startWindowManager(const std::filesystem::path& readyFile) {
        if (name_.empty() || !std::filesystem::exists("/usr/bin/openbox"))
            return false;
        std::vector<std::string> arguments = {"/usr/bin/openbox", "--sm-disable", "--startup",
                                              "/usr/bin/touch " + readyFile.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** each = environ; *each != nullptr; ++each)
            if (std::string(*each).rfind("DISPLAY=", 0) != 0)
                variables.emplace_back(*each);
        variables.push_back("DISPLAY=" + name_);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&windowManager_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            windowManager_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        const bool ready = eventually([&] {
            if (windowManager_ > 0 && ::waitpid(windowManager_, nullptr, WNOHANG) == windowManager_)
                windowManager_ = -1; // ended: nothing of it is left to stop
            return windowManager_ <= 0 || std::filesystem::exists(readyFile);
        });
        return ready && windowManager_ > 0;
    }

    // ":<number>", empty when the server did not start.
    const std::string& name() const { return name_; }

    // Points the programs the test starts at this display through Qt's xcb platform, with a session bus
    // address where no bus listens (noBusSocket): without an address the bus library would try to start
    // one for the display. False, changing nothing, when the server did not start.
    bool useForPrograms(const std::string& noBusSocket) const {
        if (name_.empty())
            return false;
        ::setenv("DISPLAY", name_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + noBusSocket).c_str(), 1);
        return true;
    }

    // xdotool on this display; its output, `ok` false when it failed or ran past the limit, what it said
    // on its standard error in `errors` when given.
    std::string xdotool(std::vector<std::string> arguments, bool* ok = nullptr, int limitSeconds = 30,
                        std::string* errors = nullptr) const {
        // Verbose, so that a run ended at its limit says so on its standard error.
        std::vector<std::string> argv = {"timeout", "--verbose", std::to_string(limitSeconds),
                                         "/usr/bin/xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return withDisplay([&] { return captureOutput(argv, ok, errors); });
    }
    std::string xdotool(std::vector<std::string> arguments, bool* ok, std::string* errors) const {
        return xdotool(std::move(arguments), ok, 30, errors);
    }

    // The windows xdotool's search finds with these arguments (after "search"), as it numbers them; empty
    // when none matches, `ok` false when no search answered within the limit. xdotool walks the window
    // tree, and when a window goes away meanwhile (a box closing, a menu) it dies of an X error with
    // nothing printed, which must not read as "no window": such a search is run again.
    std::vector<std::string> searchWindows(const std::vector<std::string>& arguments, bool* ok = nullptr,
                                           std::chrono::milliseconds limit = kStateLimit) const {
        std::vector<std::string> argv = {"search"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string found;
        const bool answered = eventually(
            [&] {
                bool ran = false;
                std::string errors;
                found = xdotool(argv, &ran, &errors);
                // A search that matches nothing fails without a word; an X error, or a search ended at
                // its time limit, says so.
                return ran || (errors.empty() && found.empty());
            },
            limit);
        if (ok)
            *ok = answered;
        std::istringstream lines(answered ? found : std::string());
        std::vector<std::string> windows;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                windows.push_back(line);
        return windows;
    }
    // The first window the search finds, once one shows; empty when none did within the limit.
    std::string waitForWindow(const std::vector<std::string>& arguments,
                              std::chrono::milliseconds limit = kStateLimit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> windows;
        eventually([&] { return !(windows = searchWindows(arguments, nullptr, left(deadline))).empty(); },
                   limit);
        return windows.empty() ? std::string() : windows.front();
    }
    // Whether the search finds no window any more within the limit.
    bool waitUntilNoWindow(const std::vector<std::string>& arguments,
                           std::chrono::milliseconds limit = kStateLimit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        return eventually(
            [&] {
                bool ok = false;
                return searchWindows(arguments, &ok, left(deadline)).empty() && ok;
            },
            limit);
    }

    // The visible windows of a process, as xdotool numbers them.
    std::vector<std::string> visibleWindows(pid_t pid) const {
        return searchWindows({"--onlyvisible", "--pid", std::to_string(pid), ""});
    }

    // Gives the window the keyboard and returns once it has it: with a window manager through its
    // activation, which the program answers in its own time (keys sent before then go to the window
    // that had the keyboard), else by setting the focus. False when it did not take the keyboard within
    // the limit.
    bool giveKeyboard(const std::string& window, bool managed,
                      std::chrono::milliseconds limit = kStateLimit) const {
        return eventually(
            [&] {
                bool ok = false;
                xdotool({managed ? "windowactivate" : "windowfocus", window}, &ok, 10);
                if (!ok)
                    return false;
                return eventually(
                    [&] {
                        const std::string focus = xdotool({"getwindowfocus"}, nullptr, 10);
                        return focus.substr(0, focus.find('\n')) == window;
                    },
                    std::chrono::seconds(5));
            },
            limit);
    }

    // What the screen shows, as rows of RGB bytes; empty when it could not be read.
    struct Picture {
        std::vector<std::uint8_t> rgb;
        int pictureWidth = width;
        int pictureHeight = height;
        bool at(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
            if (x < 0 || y < 0 || x >= pictureWidth || y >= pictureHeight ||
                rgb.size() != std::size_t(pictureWidth) * pictureHeight * 3)
                return false;
            const std::size_t i = (std::size_t(y) * pictureWidth + std::size_t(x)) * 3;
            return rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
        }
    };
    Picture grab(const std::filesystem::path& file) const {
        bool ok = false;
        withDisplay([&] {
            return captureOutput(
                {"/usr/bin/import", "-window", "root", "-depth", "8", "rgb:" + file.string()}, &ok);
        });
        Picture picture;
        picture.pictureWidth = screenWidth_;
        picture.pictureHeight = screenHeight_;
        std::ifstream in(file, std::ios::binary);
        if (ok)
            picture.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (picture.rgb.size() != std::size_t(screenWidth_) * screenHeight_ * 3)
            picture.rgb.clear();
        return picture;
    }

private:
    static std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    }

    template <class Run> std::string withDisplay(Run run) const {
        const char* before = std::getenv("DISPLAY");
        const std::string kept = before != nullptr ? before : "";
        ::setenv("DISPLAY", name_.c_str(), 1);
        std::string out = run();
        if (before != nullptr)
            ::setenv("DISPLAY", kept.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        return out;
    }

    int screenWidth_ = width;
    int screenHeight_ = height;
    pid_t pid_ = -1;
    pid_t windowManager_ = -1;
    std::string name_;
};
