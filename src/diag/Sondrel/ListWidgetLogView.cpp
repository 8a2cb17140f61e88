#include "diag/Sondrel/ListWidgetLogView.h"

#include "ui/GuiThread.h"

#include <QFont>
#include <QFontMetrics>
#include <QListWidget>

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
    onList([index](QListWidget& list) {
        list.setCurrentRow(index);
        list.scrollToItem(list.item(index));
        list.repaint();
    });
}

} // namespace sondrel
