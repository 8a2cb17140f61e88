#pragma once
// The application object: brings the program up (switches, the one instance per configuration, the
// configuration's profile, the process-wide servers and gates, the logs, the main frame and its layout)
// and takes it down in a fixed order.

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMainFrame;
class KivGoodbyeDlg;
class OrvShMem;
class KivConfig;
class KivGuiManager;
class KivGuiRequestServer;
class KivSysLog;
class KivframeDebug;
namespace platform {
class Profile;
}

class CKivframeAlpha1App {
public:
    CKivframeAlpha1App();
    ~CKivframeAlpha1App();
    CKivframeAlpha1App(const CKivframeAlpha1App&) = delete;
    CKivframeAlpha1App& operator=(const CKivframeAlpha1App&) = delete;

    static CKivframeAlpha1App* getTheApp();
    static const std::string& getStartFolder();

    // The arguments without the program's own name. False when the program is to end at once.
    bool initInstance(const std::vector<std::string>& arguments);
    // The exit code.
    int exitInstance();

    // What the program ends with when start-up failed: 0 after a "signal" start handed its command on.
    int startExitCode() const { return startExitCode_; }

    const std::string& configName() const { return configName_; }
    const std::string& profilePath() const;
    CMainFrame* mainFrame() const { return mainFrame_.get(); }
    KivGuiManager* guiManager() const { return guiManager_.get(); }
    bool noHello() const { return noHello_ != 0; }
    bool noGoodbye() const { return noGoodbye_ != 0; }

    // Parts of start-up and shut-down that belong to later parts of the program install themselves here;
    // each runs at its place in the order and may be left empty.
    struct Hooks {
        std::function<void()> createTargetManager; // connects "KivManager"
        std::function<void()> deleteTargetManager;
        std::function<void()> uninstallPlugIns;
        std::function<void()> releaseModuleBroker;
    };
    static Hooks& hooks();
    // The source view's colours and the six target colours with their defaults.
    static void registerColours();

    // The profile values start-up writes and shut-down stores, by name, for the logs they write.
    static constexpr int profileVersion = 200;

private:
    // The steps of start-up, in their order; those that return false end the start.
    bool chooseConfiguration(const std::vector<std::string>& arguments,
                             const std::optional<std::string>& target);
    bool createInstanceBlock(const std::optional<std::string>& signal,
                             const std::optional<std::string>& target);
    void signalRunningInstance(const std::string& blockName, const std::string& command);
    void refuseSecondInstance(const std::optional<std::string>& target);
    void createInstanceCoordination();
    bool openProfile(const std::vector<std::string>& arguments);
    bool incompatibleProfile();
    void createLogs();
    void reportUnreadProfileLines();
    void showHelloSplash(const std::vector<std::string>& arguments);
    void createServers();
    void openBootLog(const std::vector<std::string>& arguments);
    void openCommLog();
    void createMainFrame();
    void placeMainWindow();
    void readWindowSettings();
    void loadHotKeys();
    void buildMainFrameBars();
    void openSystemLogAndStoreStartupMacro(const std::vector<std::string>& arguments);
    void reportStartProblems(const std::vector<std::string>& arguments);
    std::string logBaseName() const;

    int noHello_ = 0;
    int noGoodbye_ = 1;
    int startExitCode_ = 1;
    std::string configName_ = "Krestovan";
    std::string keysName_ = "Krestovan";
    std::unique_ptr<platform::Profile> profile_;
    std::unique_ptr<KivSysLog> sysLog_;
    std::unique_ptr<KivframeDebug> programLog_;
    std::unique_ptr<KivGuiManager> guiManager_;
    // Target code reaches the windows through it; it goes before the GUI manager does.
    std::unique_ptr<KivGuiRequestServer> guiRequests_;
    std::unique_ptr<KivConfig> config_;
    std::unique_ptr<CMainFrame> mainFrame_;
    bool started_ = false;
    OrvShMem* instanceBlock_ = nullptr; // the block this start created
    bool ownsMultiApp_ = false;
    // The splash windows close themselves after their delay; whatever is left goes with the application.
    QPointer<KivGoodbyeDlg> helloSplash_;
    QPointer<KivGoodbyeDlg> goodbyeSplash_;
};
