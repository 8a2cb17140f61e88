#include "diag/Sondrel/ListWidgetLogView.h"

#include "ui/GuiThread.h"

#include <QFont>
#include <QFontMetrics>
#include <QListWidget>
#include <QTimer>

namespace sondrel {

ListWidgetLogView::ListWidgetLogView(QListWidget* list) : list_(list) {
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    list->setFont(font);
    list->setUniformItemSizes(true);
    characterWidth_ = QFontMetrics(font).horizontalAdvance(QLatin1Char('W'));
}

int ListWidgetLogView::characterWidth() {
    return characterWidth_;
}

void ListWidgetLogView::onList(std::function<void(QListWidget&)> change) {
    // A change of the window's own thread waits behind those other threads still have queued, so the
    // list takes every change in the order the stream made it.
    if (ui::isGuiThread() && *pending_ == 0) {
        if (list_)
            change(*list_);
        return;
    }
    ++*pending_;
    ui::postToGui([list = list_, pending = pending_, change = std::move(change)] {
        if (list)
            change(*list);
        --*pending;
    });
}

void ListWidgetLogView::removeAllLines() {
    onList([](QListWidget& list) { list.clear(); });
}

void ListWidgetLogView::removeLastLine() {
    onList([](QListWidget& list) { delete list.takeItem(list.count() - 1); });
}

void ListWidgetLogView::addLine(const std::string& line) {
    onList([text = QString::fromStdString(line)](QListWidget& list) { list.addItem(text); });
}

void ListWidgetLogView::deleteFirstLine() {
    onList([](QListWidget& list) { delete list.takeItem(0); });
}

void ListWidgetLogView::setHorizontalExtent(int) {
    // The list widget sizes its horizontal scroll range from its items.
}

void ListWidgetLogView::selectLine(int index) {
    onList([index, shown = shown_](QListWidget& list) {
        shown->wanted = index;
        // Selecting makes the list lay out all its lines again, so a burst of output shows its newest
        // line a few dozen times a second, and the last one when the burst is over.
        if (!shown->sinceShown.isValid() || shown->sinceShown.elapsed() >= kShowInterval.count()) {
            showSelection(list, *shown);
            return;
        }
        if (shown->armed)
            return;
        shown->armed = true;
        QTimer::singleShot(0, &list, [target = QPointer<QListWidget>(&list), shown] {
            shown->armed = false;
            if (target)
                showSelection(*target, *shown);
        });
    });
}

void ListWidgetLogView::showWritten() {
    // A line whose showing waits for the window's events is shown now: the flushing thread, busy with
    // a device, may not return to them for seconds.
    if (ui::isGuiThread() && *pending_ == 0 && list_ && shown_->armed)
        showSelection(*list_, *shown_);
}

void ListWidgetLogView::showSelection(QListWidget& list, Shown& shown) {
    if (shown.wanted < 0 || shown.wanted >= list.count())
        return;
    list.setCurrentRow(shown.wanted);
    list.repaint();
    shown.sinceShown.start();
}

} // namespace sondrel
