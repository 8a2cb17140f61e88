#pragma once
// The diagnostics program's only main window: the log list, the connection status line, the
// emulator-kind and test-choice boxes and one button per command.

#include "diag/Sondrel/DiagContext.h"
#include "diag/Sondrel/ListBoxLogStream.h"
#include "diag/Sondrel/SondrelCommands.h"
#include "diag/Sondrel/SondrelConnection.h"
#include "diag/Sondrel/UpdateSequence.h"
#include "platform/MessageSink.h"

#include <QBasicTimer>
#include <QDialog>
#include <fstream>
#include <memory>
#include <string>

class QListWidget;
class TestDllClient;

namespace sondrel {

enum SondrelControl {
    IDC_Done = 1,
    IDC_Log = 1001,
    IDC_Connect = 1002,
    IDC_TestConnection = 1004,
    IDC_ClearLog = 1005,
    IDC_SaveLog = 1006,
    IDC_Status = 1007,
    IDC_Help = 1008,
    IDC_CopyLog = 1009,
    IDC_TestTrace = 1011,
    IDC_TestJtag = 1012,
    IDC_GetInfo = 1014,
    IDC_TestHoz51 = 1015,
    IDC_UpdateFirmware = 1016,
    IDC_JtagCmd = 1017,
    IDC_EmulatorKind = 1026,
    IDC_TestChoice = 1040,
};

class CSondrelDlg : public QDialog {
public:
    static constexpr int kMaxLogLines = 10000;

    // With log option bit 4 every log line is also appended to "SondrelAll.log" in the program folder.
    // The rectangle is kept under "SondrelMain" of the program's profile in that folder; without a
    // folder nothing is kept.
    explicit CSondrelDlg(int logOption = 0, const std::string& programFolder = {}, QWidget* parent = nullptr);
    ~CSondrelDlg() override;

    // Preselects the kind box's entry when it names one; set before the dialog opens.
    void setEmulatorKind(const std::string& kind);
    std::string emulatorKind() const;

    ListBoxLogStream& log() { return *log_; }
    void updateButtons();

    // The process-wide settings the command line gave; the commands change some of them. Their level is
    // the connection's too.
    void setSettings(const SondrelSettings& settings);
    const SondrelSettings& settings() const { return settings_; }
    // What Get Info and Update Firmware work on: Connect points it at the connection's module host,
    // connection module and the object handed out.
    DiagContext& diag() { return diag_; }
    // Connect starts the steps that follow a Strovik over USB: timer 0, every 500 milliseconds.
    void startUpdateSequence();
    // Ends the sequence wherever it is: a new Connect, Done.
    void stopUpdateSequence() { updateTimer_.stop(); }
    struct UpdateSequenceState {
        const UpdateSequence& sequence;
        const QBasicTimer& timer;
        int step() const { return sequence.step(); }
        bool timerActive() const { return timer.isActive(); }
    };
    UpdateSequenceState updateSequence() const { return {*updateSequence_, updateTimer_}; }
    // The link test the update sequence runs before it offers an update: Test Connection without the
    // performance test unless another is set; an empty one offers nothing.
    void setSequenceLinkTest(std::function<bool()> test) { sequenceLinkTest_ = std::move(test); }

    void onGetInfo();
    void onUpdateFirmware();
    // What the program does once the dialog is up: the test library's client, the buttons, and a first
    // Connect. Main calls it as soon as the dialog shows.
    void initDialog();
    void onConnect();
    // The open connection every command works on; its level is the program's internal-mode level.
    SondrelConnection& connection() { return connection_; }
    // The client of the JTAG test library, or none when the library did not load.
    TestDllClient* jtagTestClient() const { return jtagTestClient_.get(); }
    TestDllClient* hoz51TestClient() const { return hoz51TestClient_.get(); }
    void setInternalLevel(int level);

    // Test Connection (button 1004 with the performance test; the update sequence without it).
    bool onTestConnection(bool withPerformance);
    void onTestJtag();
    void onJtagCmd();

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void buildControls();
    void onOK();
    void onClearLog();
    void onSaveLog();
    void onCopyLog();
    void onHelp();
    void showMessage(const std::string& text, platform::MessageIcon icon);
    // Opens the program log for appending and mirrors the log into it; a log that cannot be had is said
    // in the log and on the console.
    void openProgramLog();

    std::unique_ptr<LogListView> logView_;
    std::unique_ptr<ListBoxLogStream> log_;
    std::unique_ptr<std::ofstream> programLog_;
    QListWidget* logList_ = nullptr;
    std::string profilePath_;

    void attachTestLinks(TestDllClient* client);
    // Loads the test library into the slot and enables its button; without the library the slot stays
    // empty and the button disabled.
    void createTestClient(std::unique_ptr<TestDllClient>& slot, const char* library, int button);
    void buildDiagContext();
    std::string programFolder_;
    SondrelConnection connection_;
    std::unique_ptr<TestDllClient> jtagTestClient_;
    std::unique_ptr<TestDllClient> hoz51TestClient_;
    std::unique_ptr<CommandEntry> commandEntry_;
    SondrelSettings settings_;
    DiagContext diag_;
    std::unique_ptr<UpdateSequence> updateSequence_;
    std::function<bool()> sequenceLinkTest_;
    QBasicTimer updateTimer_; // timer 0 of the update sequence
    // The connection module's windows serve events while it searches, so Done can come in the middle of
    // Connect; it then waits for Connect to return, as the module and its link are still in use.
    bool connecting_ = false;
    bool doneWhenConnected_ = false;
    bool done_ = false;
};

// "Sondrel %d.%02d" of a file version a.b.0.0, else "Sondrel %d.%02d.%02d - INTERNAL".
std::string sondrelTitle(int a, int b, int c, int d);

} // namespace sondrel
