// The diagnostics program as a user starts it: its own process, offscreen, connecting at once to a Strovik
// served over USB by a program of its own, and ended from outside (SIGTERM), which closes the dialog as
// its close box does. With log option 4 its log stream goes into "SondrelAll.log" in its folder.

#include "Eventually.h"
#include "OtherUserWorld.h"
#include "SondrelProgramCopy.h"
#include "TempFolder.h"
#include "UsbEmulatorShows.h"
#include "platform/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/UsbDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Starts the emulator's program (with its fault arguments) and then Sondrel with the connection choices
// `allowed` (none: the program's own), waits until the log shows `until` (empty: a while), asks the
// program to end from outside and expects it to end cleanly with the log closed. Gives this run's log.
// `prepare` may put the settings in place first, with the store moved into the run's folder, and `check`
// look at them once the program ended.
std::string runUntilAskedToEnd(const char* allowed, const std::vector<std::string>& faults,
                               const std::string& until, const std::function<void()>& prepare = {},
                               const std::function<void()>& check = {}) {
    TempFolder folder;
    ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
    ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
    if (prepare)
        prepare();
    // The emulator's use is marked in named objects; the cases' emulators share a serial number.
    ::setenv("KIV_NAMED_OBJECTS", folder.file("named").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (allowed)
        ::setenv("ORV_BREVOC_ALLOWED", allowed, 1);
    else
        ::unsetenv("ORV_BREVOC_ALLOWED");
    platform::ChildProcess device;
    std::vector<std::string> deviceArguments{KIV_STROVIK_USB, folder.file("usb"), "strovik", "5001"};
    deviceArguments.insert(deviceArguments.end(), faults.begin(), faults.end());
    EXPECT_TRUE(device.start(deviceArguments)) << device.error();
    usbEmulatorShows();
    EXPECT_EQ(platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size(), 1u);

    // The program log lies in the program's folder: a copy of the program of this run's own keeps other
    // runs (the cases run in processes of their own at the same time) out of it.
    const std::string program = programCopy(folder.file("bin"));
    const std::string log = folder.file("bin/SondrelAll.log");
    platform::ChildProcess sondrel;
    EXPECT_TRUE(sondrel.start({program, "/log=4"})) << sondrel.error();
    // The request to end is to come while the dialog stands, as a user's would; on a loaded machine the
    // program can take seconds to start. The dialog's first line in the log shows it standing.
    const std::string started = " **************** SondrelAll.log - started ";
    std::string text;
    eventually([&] { return (text = fileText(log)).find(started) != std::string::npos; },
               std::chrono::seconds(60));
    EXPECT_NE(text.find(started), std::string::npos) << text;
    if (until.empty())
        std::this_thread::sleep_for(std::chrono::seconds(2));
    eventually([&] { return (text = fileText(log)).find(until) != std::string::npos; });
    EXPECT_NE(text.find(until), std::string::npos) << text;

    // A sanitizer's report at the end changes the exit code.
    EXPECT_EQ(sondrel.terminate(std::chrono::seconds(60)), std::optional<int>(0));
    text = fileText(log);
    EXPECT_NE(text.find(" **************** SondrelAll.log - started "), std::string::npos) << text;
    EXPECT_NE(text.find(" **************** SondrelAll.log - closed "), std::string::npos) << text;
    sondrel.kill();
    device.kill();
    if (check)
        check();
    ::unsetenv("KIV_USB_DEVICES");
    ::unsetenv("ORV_BREVOC_ALLOWED");
    ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
    ::unsetenv("KIV_NAMED_OBJECTS");
    return text;
}

// A windowed program that must not ask connects at once and follows the search in a progress window.
constexpr const char* kWithoutAsking = "-auto;Emu=Strovik;Port=USB;Test=0;Log=0;NoShared";

TEST(SondrelProgramE2E, ConnectsAtStartAndEndsAsByTheCloseBoxWhenAskedFromOutside) {
    const std::string text = runUntilAskedToEnd(kWithoutAsking, {}, "Emulator Strovik found");
    EXPECT_NE(text.find("Channel Port=USB Strovik:5001 opened"), std::string::npos) << text;
}

// The search serves the progress window's events while it waits for the emulator; the request to end
// comes then. Done waits for the search to end and gives back the link it found and the module.
TEST(SondrelProgramE2E, AskedToEndWhileTheSearchWaitsForTheEmulator) {
    runUntilAskedToEnd(kWithoutAsking, {"late=0"}, "Channel Port=USB Strovik:5001 opened");
}

// Out of the box the module first asks how to connect; nobody answers, and the request to end comes.
TEST(SondrelProgramE2E, AskedToEndWhileTheModuleAsksHowToConnect) {
    runUntilAskedToEnd(nullptr, {}, "");
}

// The settings the connection module reads at the start are a file of the store that a user (or a
// mistake) made a FIFO or a link to /dev/zero: the program neither waits for the FIFO for good nor reads
// the device without end; the key reads as empty, said once in the log, and the file is not replaced.
TEST(SondrelProgramE2E, ASettingsFileThatIsAFifoOrADeviceIsAnEmptyKeySaidOnce) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        std::string file;
        const auto prepare = [&file, fifo] {
            auto key = platform::RegistryKey::open("SOFTWARE\\Orvane Systems\\Brevoc\\Settings", true);
            ASSERT_TRUE(key);
            file = key->folder() + "/values";
            ASSERT_EQ(fifo ? ::mkfifo(file.c_str(), 0600) : ::symlink("/dev/zero", file.c_str()), 0);
        };
        const auto unchanged = [&file, fifo] {
            struct stat info {};
            ASSERT_EQ(::lstat(file.c_str(), &info), 0);
            EXPECT_TRUE(fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
        };
        const std::string text =
            runUntilAskedToEnd(kWithoutAsking, {}, "Emulator Strovik found", prepare, unchanged);
        const std::string notice =
            "Settings file " + file + " is not a regular file: its key is read as empty.";
        EXPECT_EQ(countOf(text, notice), 1u) << text;
    }
}

// Without an emulator the connection module's "cannot be found" box (Retry, Cancel) waits over the dialog
// for the user: the search does not run again by itself, so the log stays small. A request to end from
// outside closes the box as Cancel, which ends the attempt, and then the dialog as its close box does.
TEST(SondrelProgramE2E, WithoutAnEmulatorTheAttemptWaitsForTheUserAndARequestToEndStillEndsIt) {
    TempFolder folder;
    std::filesystem::create_directories(folder.file("usb"));
    ::setenv("KIV_USB_DEVICES", folder.file("usb").c_str(), 1);
    ::setenv(platform::REGISTRY_ROOT_VARIABLE, folder.file("registry").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Started from a plain shell, as a user may: no session set a runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string sessionRuntime = runtime != nullptr ? runtime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    const std::string program = programCopy(folder.file("bin"));
    const std::string log = folder.file("bin/SondrelAll.log");

    // The program's standard error goes to a file: a box that reached no window would be printed there,
    // and the program has nothing else to tell there.
    platform::ChildProcess sondrel;
    {
        const int errors = ::open(folder.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(errors, 0);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(errors, STDERR_FILENO);
        const bool started = sondrel.start({program, "/log=4"});
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(errors);
        ASSERT_TRUE(started) << sondrel.error();
    }
    std::string text;
    eventually([&] { return (text = fileText(log)).find("Trying Strovik") != std::string::npos; });
    ASSERT_NE(text.find("Trying Strovik"), std::string::npos) << text;
    // Time for a search that runs again by itself to show: it used to fill megabytes in a second.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    text = fileText(log);
    EXPECT_LT(text.size(), 64u * 1024u);
    EXPECT_EQ(countOf(text, "Trying Strovik"), 1u) << text.substr(0, 4096);

    EXPECT_EQ(sondrel.terminate(std::chrono::seconds(20)), std::optional<int>(0));
    text = fileText(log);
    EXPECT_EQ(countOf(text, "Trying Strovik"), 1u) << text.substr(0, 4096);
    EXPECT_NE(text.find(" **************** SondrelAll.log - closed "), std::string::npos)
        << text.substr(0, 4096);
    const std::string errors = fileText(folder.file("stderr.txt"));
    EXPECT_EQ(errors, "") << errors.substr(0, 4096);
    sondrel.kill();
    ::unsetenv("TMPDIR");
    if (!sessionRuntime.empty())
        ::setenv("XDG_RUNTIME_DIR", sessionRuntime.c_str(), 1);
    ::unsetenv("KIV_USB_DEVICES");
    ::unsetenv(platform::REGISTRY_ROOT_VARIABLE);
}

// The program's folder of mode 0555 for a user other than root, its profile the user's: the window's place
// is written into the profile where it stands, and "SondrelAll.log", which the folder cannot take, goes to
// the user's own folder, which the log says. A profile the user may not write either stays as it was,
// and the log and the console say once that the settings will not be kept.
using SondrelFolderE2E = OtherUserWorld;

TEST_F(SondrelFolderE2E, AProgramFolderTheUserCannotWriteIntoKeepsWhatItCanAndSaysWhatNot) {
    namespace fs = std::filesystem;
    const fs::path bin = base / "bin";
    const std::string program = programCopy(bin);
    own(bin);
    const fs::path ini = bin / "Sondrel.ini";
    const fs::path log = base / "cache/Krestovan/SondrelAll.log";
    ScopedEnvironment usb("KIV_USB_DEVICES", (base / "run").string());
    ScopedEnvironment registry(platform::REGISTRY_ROOT_VARIABLE, (base / "registry").string());
    ScopedEnvironment asked("ORV_BREVOC_ALLOWED", kWithoutAsking);
    const std::string kept = "; the user's own settings\n[Other]\nKey=1\n";
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "the profile writable" : "the profile read-only");
        fs::permissions(bin, fs::perms::owner_all, fs::perm_options::replace);
        writeOwned(ini, kept, writable ? fs::perms(0644) : fs::perms(0444));
        fs::permissions(bin, fs::perms(0555), fs::perm_options::replace);
        std::error_code ignored;
        fs::remove(log, ignored);

        platform::ChildProcess sondrel;
        {
            const int errors = ::open((base / "out/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(errors, 0);
            const bool started = sondrel.start(as({program, "/log=4"}), {}, -1, errors);
            ::close(errors);
            ASSERT_TRUE(started) << sondrel.error();
        }
        const std::string started = " **************** SondrelAll.log - started ";
        std::string text;
        EXPECT_TRUE(eventually(
            [&] {
                text = fileText(log.string());
                return text.find("Trying Strovik") != std::string::npos;
            },
            60000))
            << text;
        EXPECT_NE(text.find(started), std::string::npos) << text;
        EXPECT_NE(text.find("The program folder " + bin.string() +
                            " cannot be written - SondrelAll.log is kept in " + log.parent_path().string()),
                  std::string::npos)
            << text;
        EXPECT_EQ(sondrel.terminate(std::chrono::seconds(60)), std::optional<int>(0));
        sondrel.kill();
        text = fileText(log.string());
        const std::string errors = fileText((base / "out/stderr.txt").string());
        const std::string profile = fileText(ini.string());
        if (writable) {
            EXPECT_EQ(profile.rfind(kept, 0), 0u) << profile;
            EXPECT_NE(profile.find("\n[SondrelMain]\nRect="), std::string::npos) << profile;
            EXPECT_EQ(errors.find("will not be kept"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(profile, kept);
            const std::string notice =
                "Settings file " + ini.string() + " cannot be written (the folder " + bin.string() +
                " takes no new file (Permission denied) and the file cannot be written "
                "(Permission denied)): the settings will not be kept.";
            EXPECT_EQ(countOf(text, notice), 1u) << text;
            EXPECT_EQ(countOf(errors, notice), 1u) << errors;
        }
        std::vector<std::string> files;
        for (const fs::directory_entry& file : fs::directory_iterator(bin))
            if (file.path().extension() == ".ini" || file.path().extension() == ".log" ||
                file.path().string().find(".tmp") != std::string::npos)
                files.push_back(file.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"Sondrel.ini"});
    }
}

} // namespace
