/*
 * Shows the symbols of the connected accessor in a three-column list with a search line above it.
 * A timer, started when the widget is first shown, and the refresh message both lead to tick(),
 * which refills the model when the accessor or its age has changed and then resets the rows.
 * Sorting, searching and clicking all work on row positions in the model's shown order, so
 * whatever reorders or refills the model must reset the rows before the list is used again.
 */
#include "KivSym/KivSymbolBrowser.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>

#include "core/KivMessages.h"
#include "ui/DialogControls.h"
#include "ui/KivDropSource.h"
#include "ui/WaitCursor.h"
#include "ui/parts/HotKeyFilter.h"

// The rows as the list shows them, in the model's shown order.
class KivSymbolRows : public QAbstractTableModel {
public:
    explicit KivSymbolRows(const KivSymbolBrowserModel& model, QObject* parent)
        : QAbstractTableModel(parent), model_(model) {}

    // The list is flat: a valid parent is itself a row and has no children, which keeps the tree
    // view from looking for any.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(model_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const KivSymbolBrowserModel::Row& row = model_.at(index.row());
        const std::string& text = index.column() == 0   ? row.name
                                  : index.column() == 1 ? row.label
                                                        : row.addressText;
        return QString::fromStdString(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const titles[] = {"Symbol", "Attributes", "Addr/Value"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2)
            return {};
        return QString(titles[section]);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
    }
    // Called after the model has already changed. Resetting also drops the view's selection and
    // current row, since their positions may now name other symbols.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    // Not owned and not copied: cells are read from it whenever the view asks, so it must outlive
    // the view's use of these rows.
    const KivSymbolBrowserModel& model_;
};

namespace {

// The list starts its drags through the program's drop source: the name as text, copy only, no image.
class KivSymbolList : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // The name comes from column 0, whichever column the drag began in.
    void startDrag(Qt::DropActions) override {
        const QModelIndex index = currentIndex();
        if (!index.isValid())
            return;
        auto name = std::make_unique<QMimeData>();
        name->setText(model()->index(index.row(), 0).data().toString());
        ui::KivDropSource(this).doDragDrop(std::move(name), Qt::CopyAction);
    }
};

// The title of the window that holds the browser: the frame's, when it is in one.
std::string windowTitleOf(const QWidget* widget) {
    // The search starts at the widget itself and the nearest title that is not empty wins; with
    // none on the way up the result is empty.
    for (const QWidget* up = widget; up != nullptr; up = up->parentWidget())
        if (!up->windowTitle().isEmpty())
            return up->windowTitle().toStdString();
    return {};
}

} // namespace

KivSymbolBrowser::KivSymbolBrowser(QWidget* parent) : QWidget(parent) {
    setObjectName("KivSymbolBrowser");
    search_ = new QLineEdit(this);
    ui::setControlId(search_, searchId);
    list_ = new KivSymbolList(this);
    ui::setControlId(list_, listId);
    rows_ = new KivSymbolRows(model_, this);
    list_->setModel(rows_);
    list_->setRootIsDecorated(false);
    // Lets the view measure one row instead of all of them, which matters with a long symbol
    // table.
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->header()->setSectionsClickable(true);
    list_->header()->setStretchLastSection(false);
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        model_.sortBy(column);
        rows_->reset();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { onSearch(); });
    connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) { onClick(index); });
    connect(list_, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { onDoubleClick(index); });
    new HotKeyFilter(this);
}

KivSymbolBrowser::~KivSymbolBrowser() {
    // The id is still 0 when the widget was never shown.
    if (timerId_ != 0)
        killTimer(timerId_);
}

// Leaves one border around and between the two controls. With a border of 2, a font height of 16
// and a widget height of 300, the search line is 24 high from 2, and the list is 270 high from 28,
// ending at 298.
void KivSymbolBrowser::layOut() {
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int h = fontMetrics().height() * 5 / 4 + 2 * border;
    const int w = width() - 2 * border;
    search_->setGeometry(border, border, w, h);
    list_->setGeometry(border, h + 2 * border, w, height() - 3 * border - h);
}

void KivSymbolBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows must neither start a second timer nor overwrite column widths the user has
    // changed.
    if (initialised_)
        return;
    initialised_ = true;
    layOut();
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Tenths of the free width, shared 5 : 2 : 3. A width of 326 with border 2 and scroll bar 14
    // leaves 300, so the columns get 150, 60 and 90. The lower limit of 1 keeps widths positive in
    // a very narrow window.
    const int unit = std::max(1, (width() - 6 * border - scrollBar) / 10);
    list_->setColumnWidth(0, 5 * unit);
    list_->setColumnWidth(1, 2 * unit);
    list_->setColumnWidth(2, 3 * unit);
    timerId_ = startTimer(refillMs);
}

void KivSymbolBrowser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void KivSymbolBrowser::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_)
        tick();
    else
        QWidget::timerEvent(event);
}

bool KivSymbolBrowser::event(QEvent* event) {
    if (KivRefreshMsg != 0 && event->type() == static_cast<QEvent::Type>(KivRefreshMsg)) {
        tick();
        // Paints at once instead of waiting for the event loop, even when tick() found nothing to
        // refill.
        list_->viewport()->repaint();
        return true;
    }
    return QWidget::event(event);
}

void KivSymbolBrowser::tick() {
    KivKey<KivSymAcc> accessor{symAcc};
    KivKey<CpuAddressUniverse> universe{addrUniv};
    // Without an accessor the list keeps the rows it had.
    if (!accessor)
        return;
    // A gate connected again (to a new target's accessor, or the same one) shows its symbols even when
    // its age has not moved past the one seen last.
    const bool reconnected = accessor.get() != lastAccessor_;
    lastAccessor_ = accessor.get();
    // With a last age of 7, an age of 7 from the same accessor ends here and 8 refills. This keeps
    // the frequent timer calls cheap and leaves the selection alone.
    if (!reconnected && accessor->getAge() <= model_.lastAge())
        return;
    ui::WaitCursor wait;
    model_.refill(accessor.get(), universe.get(), reconnected);
    rows_->reset();
}

void KivSymbolBrowser::onSearch() {
    const int found = model_.findPrefix(search_->text().toStdString());
    // When no name matches, the list stays where it is.
    if (found < 0)
        return;
    // The last row first, so that the found one comes to the top.
    list_->scrollTo(rows_->index(rows_->rowCount() - 1, 0));
    list_->scrollTo(rows_->index(found, 0), QAbstractItemView::PositionAtTop);
}

void KivSymbolBrowser::copyName(int position) {
    // An invalid index has row -1; the clipboard then keeps its content.
    if (position < 0 || position >= static_cast<int>(model_.size()))
        return;
    QApplication::clipboard()->setText(QString::fromStdString(model_.at(position).name));
}

void KivSymbolBrowser::onClick(const QModelIndex& index) {
    copyName(index.row());
}

// The name is copied even when no sink is set. The sink is called only if the model can make a
// request for the row, and it gets this window's title through that request.
void KivSymbolBrowser::onDoubleClick(const QModelIndex& index) {
    copyName(index.row());
    if (!showSink_)
        return;
    if (const auto request = model_.showRequest(index.row(), windowTitleOf(this)))
        showSink_(request->pattern, request->value, request->address, this);
}
