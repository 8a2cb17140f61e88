#include "KivCode/KivCallStackView.h"

#include "KivManager/KivTarget.h"
#include "core/KivMessages.h"
#include "ui/RegisteredMessages.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>
#include <QTimerEvent>

KivCallStackView::KivCallStackView(std::string title, QWidget* parent)
    : ui::CListViewEx(parent), title_(std::move(title)) {
    setWindowTitle(QString::fromStdString(title_));
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHeaderLabels({"Location", "Source", "Address"});
    charWidth_ = std::max(1, QFontMetrics(font()).horizontalAdvance('8'));
    setColumnWidth(0, 8 * charWidth_);
    setColumnWidth(1, 15 * charWidth_);
    setColumnWidth(2, 8 * charWidth_);
    timer_ = startTimer(timerPeriod);
    // Whatever changes the source column's width (a layout, the user's drag) shortens the paths again.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (column == 1)
            shortenSources();
    });
}

KivCallStackView::~KivCallStackView() {
    if (timer_ != 0)
        killTimer(timer_);
}

void KivCallStackView::showRows() {
    clear();
    for (const KivCallStackRow& row : rows_.rows()) {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(row.location),
                                                     QString::fromStdString(row.source),
                                                     QString::fromStdString(row.address)});
        item->setToolTip(1, QString::fromStdString(row.source));
        addTopLevelItem(item);
    }
    shortenSources();
    if (topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0));
    // The columns were shared out for the rows of that moment (none at all in a window restored before
    // the program was loaded): function or address texts that came since and do not fit take their room
    // again from the source column.
    if (laidOut_)
        for (const int column : {0, 2})
            if (sizeHintForColumn(column) > columnWidth(column)) {
                layOutColumns();
                break;
            }
}

void KivCallStackView::shortenSources() {
    const std::vector<KivCallStackRow>& rows = rows_.rows();
    // The list draws a cell's text six pixels inside each of its edges.
    const int room = columnWidth(1) - 2 * 6;
    const QFontMetrics metrics(font());
    const auto measure = [&metrics](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromStdString(text));
    };
    for (int i = 0; i < topLevelItemCount() && std::size_t(i) < rows.size(); ++i)
        topLevelItem(i)->setText(1, QString::fromStdString(KivCallStackRows::shortenSource(
                                        rows[std::size_t(i)].source, room, measure)));
}

void KivCallStackView::updateList() {
    rows_.updateList();
    showRows();
}

void KivCallStackView::refreshCheck() {
    if (rows_.refreshCheck())
        showRows();
}

void KivCallStackView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_) {
        refreshCheck();
        return;
    }
    ui::CListViewEx::timerEvent(event);
}

void KivCallStackView::mouseDoubleClickEvent(QMouseEvent* event) {
    ui::CListViewEx::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    rows_.showLocation(std::size_t(index.row()), title_);
}

void KivCallStackView::showEvent(QShowEvent* event) {
    ui::CListViewEx::showEvent(event);
    if (laidOut_)
        return;
    laidOut_ = true;
    // The window shows before it is given its first place and size (the default layout, the room its
    // content needs): columns shared out now would be shares of a width the window no longer has, and
    // the last one could end beyond its right edge. They are shared out once that is done.
    QTimer::singleShot(0, this, [this] { layOutColumns(); });
}

void KivCallStackView::layOutColumns() {
    std::array<int, 3> needed{};
    for (int column = 0; column < 3; ++column)
        needed[std::size_t(column)] = std::max(sizeHintForColumn(column), header()->sectionSizeHint(column));
    const std::array<int, 3> widths = KivCallStackRows::columnWidths(viewport()->width(), charWidth_, needed);
    for (int column = 0; column < 3; ++column)
        setColumnWidth(column, widths[std::size_t(column)]);
}

void KivCallStackView::resizeEvent(QResizeEvent* event) {
    ui::CListViewEx::resizeEvent(event);
    // Shares of the width the window had would cut the address when it narrows (the area shrinks
    // beside a panel, the user sizes it): shared out again at the new width.
    if (laidOut_)
        layOutColumns();
}

bool KivCallStackView::event(QEvent* event) {
    if (KivRefreshMsg != 0 && int(event->type()) == int(KivRefreshMsg)) {
        refreshCheck();
        static_cast<ui::MessageEvent*>(event)->setResult(0);
        return true;
    }
    return ui::CListViewEx::event(event);
}

KivCallStackView* createCallStackView(KivTarget* target, const std::string& title) {
    auto* view = new KivCallStackView(title);
    if (target != nullptr) {
        KivTargetParts& parts = target->parts();
        if (auto* stack = dynamic_cast<KivStackFrame*>(parts.callStack))
            view->rows().stackGate.connect(stack);
        if (auto* universe = dynamic_cast<CpuAddressUniverse*>(parts.addressUniverse))
            view->rows().addrUnivGate.connect(universe);
    }
    view->updateList();
    return view;
}
