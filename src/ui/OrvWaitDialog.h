#pragma once
// A wait dialog for operations that may or may not last: it appears only once the operation has run for
// its delay, changes its text at most once a second, and keeps the interface alive by handling the
// waiting events whenever the operation reports progress.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>

namespace ui {

class OrvWaitDialog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit OrvWaitDialog(QWidget* parent = nullptr);
    ~OrvWaitDialog();
    OrvWaitDialog(const OrvWaitDialog&) = delete;
    OrvWaitDialog& operator=(const OrvWaitDialog&) = delete;

    void start(int delaySeconds, const char* title);
    void progress(const QString& text);
    bool isCancelled();

    bool isShown() const { return shown; }
    // The dialog once it has appeared, else null.
    QDialog* dialog() const { return shown ? dialog_.get() : nullptr; }
    // Tests move time on by hand.
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    void create();
    void pump();
    std::int64_t nowSeconds() const;

    QWidget* parent_;
    std::unique_ptr<QDialog> dialog_;
    QLabel* text_ = nullptr;
    std::int64_t showAt = 0;
    bool shown = false;
    bool cancelled = false;
    std::int64_t lastUpdate = 0;
    QString title;
    Clock clock_;
};

} // namespace ui
