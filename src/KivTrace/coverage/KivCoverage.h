#pragma once
// The coverage window: buttons that send coverage commands to the target's coverage server, the option
// boxes of Load, Save, Enable and Refresh, and the state line, polled every 500 ms. A thin view over
// KivCoverageModel.

#include <QWidget>
#include <string>

#include "KivTrace/coverage/KivCoverageModel.h"
#include "ui/WindowTimers.h"

class QLineEdit;

class KivCoverage : public QWidget {
public:
    explicit KivCoverage(QWidget* parent = nullptr);
    ~KivCoverage() override;

    KivCoverageModel& model() { return model_; }
    // Reads the settings, starts the timer and shows the state: once the model has its server lookup.
    void initialUpdate();
    // What a button, or the frame's Close, does.
    void onCommand(int id);
    // Timer 1.
    void tick();
    // Shows the model's option boxes, state line and button states.
    void showModel();
    // The path the file dialog chose, or empty when it was cancelled.
    std::string chooseFile(bool save);

    static constexpr int timerPeriod = 500;

protected:
    bool event(QEvent* event) override;

private:
    void takeOptions();
    void runCommand(const std::string& command);
    void runOnFile(bool save);
    void showFailure(const std::string& failure);
    void showProgress(const std::string& text);

    KivCoverageModel model_;
    ui::WindowTimers timers_;
    QLineEdit* status_ = nullptr;
    bool settingsRead_ = false;
};
