#pragma once
// The performance window: the frame with its control bar (Activate, Stop, Settings, Clear and the two
// status fields) around the scroll view that draws the bar chart and time table. The frame lends the
// window's services to the view's model, which holds all that the window does.

#include <QAbstractScrollArea>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "KivTrace/perf/KivPerfAnlModel.h"
#include "KivTrace/perf/KivPerfAnlPicture.h"
#include "KivTrace/perf/PrfAnlTarget.h"
#include "ui/WindowTimers.h"

class KivPerfAnlDlg;
class KivPerfAnlFrame;

class KivPerfAnlView : public QAbstractScrollArea {
public:
    static constexpr std::uint32_t backColour = 0xC0C0C0;
    static constexpr std::uint32_t textColour = 0x000000;
    static constexpr std::uint32_t barColour = 0x008000;
    static constexpr std::uint32_t boxColour = 0xFFFFFF;

    KivPerfAnlView(KivPerfAnlFrame& frame, PrfAnl* engine);

    // The shapes of the last drawing.
    const KivPerfAnlPicture& picture() const { return picture_; }
    const KivPerfAnlMetrics& metrics() const { return metrics_; }
    QMenu& contextMenu() { return menu_; }
    // Works the picture out again, updates the scroll sizes and repaints.
    void refresh();
    void dropEngine() { engine_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateScrollSizes();

    KivPerfAnlFrame& frame_;
    PrfAnl* engine_;
    QFont bigFont_;
    QFont smallFont_;
    KivPerfAnlMetrics metrics_;
    KivPerfAnlPicture picture_;
    QMenu menu_;
};

class KivPerfAnlFrame : public QWidget, public KivPerfAnlHost, public PrfAnlWindow {
public:
    // The file dialogs of Open and Save As; tests script them.
    using FileChooser = std::function<bool(QWidget* parent, bool save, std::string& path)>;
    static void setFileChooser(FileChooser chooser);
    // Where "View at" of the settings dialog shows an address (the window manager's focus request).
    using AddressSink = std::function<void(const std::string& pattern, std::uint32_t address)>;
    static void setAddressSink(AddressSink sink);

    // docTitle: the window's name as the window manager gives it.
    KivPerfAnlFrame(PrfAnl* engine, PrfAnlTarget* cpu, const std::string& docTitle,
                    QWidget* parent = nullptr);
    ~KivPerfAnlFrame() override;

    KivPerfAnlModel& model() { return model_; }
    KivPerfAnlView& view() { return *view_; }
    KivPerfAnlDlg* settingsDialog() const { return settings_.get(); }
    QPushButton* button(int id) const;
    QString statusText(int index) const;
    bool isTimerRunning() const { return timers_.isActive(timerId); }

    void onCommand(int id);
    void openSettings();
    void showAddress(const std::string& pattern, std::uint32_t address);
    void updateCommands();

    // KivPerfAnlHost
    void setStatusText(int index, const std::string& text) override;
    void startTimer() override;
    void killTimer() override;
    void redraw() override;
    void setTitle(const std::string& title) override;
    bool chooseFile(bool save, std::string& path) override;
    bool isSettingsDialogOpen() override { return settings_ != nullptr; }
    void closeSettingsDialog() override;
    void refillSettingsDialog() override;

    // PrfAnlWindow: ranges evaluated again are drawn anew; a target that goes leaves an empty window.
    void postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void engineGone() override;

    static constexpr unsigned timerId = 291;

protected:
    // The registered refresh message is one more tick of the measurement timer.
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void tick();

    PrfAnl* engine_;
    std::string docTitle_;
    KivPerfAnlModel model_;
    KivPerfAnlView* view_ = nullptr;
    QLabel* totalField_ = nullptr; // 1533
    QLabel* stateField_ = nullptr; // 1532
    ui::WindowTimers timers_;
    std::unique_ptr<KivPerfAnlDlg> settings_;
    bool closed_ = false;
};
