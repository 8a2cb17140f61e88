#pragma once
// Everything the performance view does, without its window: the commands of its bar and menu, the
// measurement passes run by its one-second timer, the files and the questions on closing. The window
// lends the host services; message boxes go through the program's message sink.

#include <cstdint>
#include <string>

class PrfAnl;
class PrfAnlTarget;

class KivPerfAnlHost {
public:
    // Field 0 the total time, field 1 the state of the analysis.
    virtual void setStatusText(int index, const std::string& text) = 0;
    virtual void startTimer() = 0;
    virtual void killTimer() = 0;
    virtual void redraw() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // The open or save dialog for performance files; false when cancelled.
    virtual bool chooseFile(bool save, std::string& path) = 0;
    virtual bool isSettingsDialogOpen() = 0;
    virtual void closeSettingsDialog() = 0;
    virtual void refillSettingsDialog() = 0;

protected:
    ~KivPerfAnlHost() = default;
};

class KivPerfAnlModel {
public:
    enum Command : int {
        Activate = 1528,
        Stop = 1529,
        Settings = 1530,
        Clear = 1531,
        OpenFile = 1534,
        SaveAs = 1535,
    };
    // runState values; 3, 6, 8 and 10 only pass by inside a step.
    enum RunState : std::int32_t {
        Idle = 0,
        Armed = 1,
        Capturing = 2,
        Finished = 4,
        Aborting = 5,
        AbortingStopped = 7,
        Interrupted = 9,
        IdleRunning = 12,
    };

    // docTitle: the document's title, of which the window title keeps what stands before the first blank.
    KivPerfAnlModel(KivPerfAnlHost& host, PrfAnl* engine, PrfAnlTarget* cpu, std::string docTitle);

    // The window manager's start-up of the view.
    void startUp();
    bool isCommandEnabled(int id) const;
    // A command of the bar or the menu (the settings command is the window's own).
    void onCommand(int id);
    void activate();
    void stop();
    void timerStep();
    // false keeps the window open.
    bool canClose();
    // The view goes: a running pass is stopped, then changes may be saved.
    void destroy();
    void askToSaveChanges();
    // The engine went with its target: nothing is measured or asked any more.
    void engineGone();
    void openFile();
    void saveAs();
    std::string title() const;

    std::int32_t runState() const { return runState_; }
    bool isEnabled() const { return enabled_ != 0; }
    bool isCapturing() const { return capturing_ != 0; }
    std::uint32_t pass() const { return pass_; }
    PrfAnl* engine() const { return engine_; }

private:
    bool running() const;
    void status(const std::string& text) { host_.setStatusText(1, text); }
    void readResults();
    void errorStep(bool running);
    void endAnalysis();
    // The last pass of an aborted analysis ended: its results are read.
    void finishAborted(std::int32_t next);
    bool reactivate(bool running);
    void clearSettings();

    KivPerfAnlHost& host_;
    PrfAnl* engine_;
    PrfAnlTarget* cpu_;
    std::string docTitle_;
    std::int32_t runState_ = Idle;
    std::int32_t enabled_ = 0;
    std::int32_t capturing_ = 0;
    std::uint32_t pass_ = 0;
    std::int32_t busy_ = 0;
};
