#pragma once
// The log stream's lines shown in a list widget. Writers on other threads hand their changes to the
// widget's thread without waiting for it, in the order they made them.

#include "diag/Sondrel/ListBoxLogStream.h"

#include <QElapsedTimer>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QListWidget;

namespace sondrel {

class ListWidgetLogView : public LogListView {
public:
    explicit ListWidgetLogView(QListWidget* list);

    int characterWidth() override;
    void removeAllLines() override;
    void removeLastLine() override;
    void addLine(const std::string& line) override;
    void deleteFirstLine() override;
    void setHorizontalExtent(int pixels) override;
    void selectLine(int index) override;
    void showWritten() override;

private:
    static constexpr std::chrono::milliseconds kShowInterval{40};
    struct Shown {
        QElapsedTimer sinceShown;
        int wanted = -1;
        bool armed = false;
    };
    static void showSelection(QListWidget& list, Shown& shown);
    void onList(std::function<void(QListWidget&)> change);

    QPointer<QListWidget> list_;
    int characterWidth_;
    std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
    std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace sondrel
