#pragma once
// The first half of a program load, run on the load window's thread when the user presses Load: the
// settings are checked, address expressions evaluated, an object file converted when it is not yet a
// symbol database, the database replaced under the symbol server's exclusive lock, the bank definitions
// refreshed, and the load worker started. Everything the request touches goes through two small
// interfaces, so that the window and the target's servers can be swapped for recording stand-ins.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

struct KivLoadSettings {
    std::string fileName;
    // 0 .. customKinds − 1 custom object-file kinds, then linker output, hex, binary and SREC.
    int fileKind = 0;
    int customKinds = 0;
    bool loadCode = true;
    bool verifyCode = false;
    bool loadSymbols = true;
    bool hardwareLines = false;
    bool limitRange = false;
    std::string fromText, toText, offsetText;
    bool setStartPc = true;
    bool keepBreakpoints = true;
    bool autoClose = false;
    bool forceConversion = false;
    std::string converterSwitches;
    bool openModules = false;
    std::string sourcePath;

    // Written by the request.
    std::uint32_t fromValue = 0;
    std::uint32_t toValue = 0xFFFFFFFF;
    std::uint32_t offsetValue = 0;
    std::string extension;

    bool isObjectKind() const { return fileKind <= customKinds; }
    bool isHex() const { return fileKind == customKinds + 1; }
    bool isBinary() const { return fileKind == customKinds + 2; }
    bool isSrec() const { return fileKind == customKinds + 3; }
};

// Shared by the window, the request and the worker, which run on different threads.
struct KivLoadRunState {
    enum Stop : int { Running = 0, StopAsked = 1, Closing = 2 };
    std::atomic<bool> busy{false};
    std::atomic<int> stop{Running};
    // Left by the worker: 2 when the window should close itself shortly, else 0.
    std::atomic<int> autoCloseCountdown{0};
};

// What the request shows and starts, owned by the window.
class IKivLoadView {
public:
    enum class Icon { None, Error };
    virtual ~IKivLoadView() = default;
    virtual void clearStatus() = 0;
    virtual void setStatus(const std::string& text) = 0;
    virtual void messageBox(const std::string& text, const std::string& caption, Icon icon) = 0;
    virtual void refreshControls() = 0;
    virtual void startWorker() = 0;
};

// The target's servers as the request needs them. Each call takes and releases its own keys.
class IKivLoadTarget {
public:
    struct OpenResult {
        bool haveServer = false;
        int result = 0; // of the database open
        bool banksFailed = false;
        std::string bankError;
    };
    virtual ~IKivLoadTarget() = default;
    // Empty without an evaluator; else 0 or a negative failure.
    virtual std::optional<int> evaluate(const std::string& text, std::uint32_t& value) = 0;
    // The converter switches of a custom kind; empty when the target has no definition tree for them.
    virtual std::optional<std::string> customSwitches(int kind) = 0;
    // 1 when a current database is ready under kdbName, else 0 with the reason in error.
    virtual int convert(const std::string& inputList, std::string& kdbName, std::string& error, bool force,
                        const std::string& switches) = 0;
    // Under the exclusive lock: closes the database; false when there is no symbol server.
    virtual bool closeSymbols() = 0;
    // Under the exclusive lock: opens the database and reloads the bank definitions (with no symbols when
    // withSymbols is false or the open failed).
    virtual OpenResult openSymbols(const std::string& kdbName, bool withSymbols) = 0;
    virtual void changeState(std::uint32_t mask) = 0;
    // Both the program image and the target's data source can be keyed.
    virtual bool dataSourcesPresent() = 0;
    // False without a source-file server.
    virtual bool setSourcePath(const std::string& path) = 0;
};

class KivLoadRequest {
public:
    KivLoadRequest(KivLoadSettings& settings, KivLoadRunState& run, IKivLoadView& view,
                   IKivLoadTarget& target)
        : settings_(settings), run_(run), view_(view), target_(target) {}

    // The Load button: every outcome is shown through the view.
    void onLoad();

    // The name up to the first "+" or "(", and the text after its last ".".
    static std::string baseName(const std::string& fileName);
    static std::string extensionOf(const std::string& baseName);

private:
    bool evaluateRange();
    bool convertObjectFile(std::string& kdbName);
    void fail(const std::string& text, const std::string& caption, IKivLoadView::Icon icon);
    void startWorker();

    KivLoadSettings& settings_;
    KivLoadRunState& run_;
    IKivLoadView& view_;
    IKivLoadTarget& target_;
};
