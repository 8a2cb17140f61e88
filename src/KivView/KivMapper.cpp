/*
 * Shows which memory blocks belong to the emulator and which to the user, as a list of rows and as
 * a coloured bar, and lets the user change this. The model holds the map and the resolution.
 * Buttons, double clicks and a timer go through the model, after which rebuildList brings the rows
 * up to date and update() repaints the bar. The list's selection serves both views: a click on the
 * bar selects a list row, and the bar paints the selected rows.
 */
#include "KivView/KivMapper.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <set>

#include "ui/DialogControls.h"
#include "ui/WaitCursor.h"
#include "ui/WindowTimers.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

const QColor emulatorColour(0, 0, 255);
const QColor userColour(255, 0, 0);
const QColor mixedColour(128, 0, 128);
const QColor selectedColour(0, 255, 0);

} // namespace

KivMapper::KivMapper(QWidget* parent)
    : QWidget(parent), timers_(new ui::WindowTimers(this, [this](unsigned id) {
          if (id == refreshTimer)
              tick();
      })) {
    setObjectName("KivMapper");
    auto* layout = new QHBoxLayout(this);

    auto* barColumn = new QVBoxLayout;
    auto* low = new QLineEdit(QStringLiteral("00000:"), this);
    ui::setControlId(low, idLow);
    low->setReadOnly(true);
    auto* high = new QLineEdit(QStringLiteral("FFFFF:"), this);
    ui::setControlId(high, idHigh);
    high->setReadOnly(true);
    bar_ = new QFrame(this);
    ui::setControlId(bar_, idBar);
    bar_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bar_->setMinimumSize(40, 256);
    // The view paints the bar and takes its clicks.
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    barColumn->addWidget(low);
    barColumn->addWidget(bar_, 1);
    barColumn->addWidget(high);
    layout->addSpacing(60); // the legend's place left of the bar
    layout->addLayout(barColumn);

    list_ = new QListWidget(this);
    ui::setControlId(list_, idList);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list_, 1);

    auto* controls = new QVBoxLayout;
    const auto button = [&](const char* text, int id) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        ui::setControlId(b, id);
        controls->addWidget(b);
        // The button's id is its command, so all of these buttons share onCommand.
        connect(b, &QPushButton::clicked, this, [this, id] { onCommand(id); });
    };
    button("Select all", idSelectAll);
    button("Map to user", idMapToUser);
    button("Map to ICE", idMapToIce);
    auto* group = new QGroupBox(QStringLiteral("Resolution"), this);
    auto* grid = new QGridLayout(group);
    const char* names[] = {"64K", "32K", "16K", "8K", "4K", "2K", "1K", "512", "256"};
    // The number r is at once the model's resolution, the button's id in the group and the offset
    // of its control id, so names needs maxResolution + 1 entries in this order. In the grid r =
    // 5, "2K", goes to row 1, column 2.
    for (int r = 0; r <= KivMapperModel::maxResolution; ++r) {
        auto* radio = new QRadioButton(QString::fromUtf8(names[r]), group);
        ui::setControlId(radio, idResolution64K + r);
        resolutions_.addButton(radio, r);
        grid->addWidget(radio, r / 3, r % 3);
    }
    resolutions_.button(0)->setChecked(true);
    connect(&resolutions_, &QButtonGroup::idClicked, this, [this](int r) { onCommand(idResolution64K + r); });
    controls->addWidget(group);
    button("Close", idClose);
    controls->addStretch();
    layout->addLayout(controls);

    // The bar paints the selected rows, so it has to be redrawn when the selection changes.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { update(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { rowAction(); });
    timers_->start(refreshTimer, 1000);
    rebuildList();
    // The program's hot keys reach the main window's commands while the list or a button has the focus.
    new HotKeyFilter(this);
}

KivMapper::~KivMapper() = default;

// Changes rows in place and only where the text differs, so a rebuild from the timer keeps the
// selection. Going from 16 rows to 32 keeps the first 16 items and adds 16; going from 32 to 16
// clears the list and with it the selection.
void KivMapper::rebuildList() {
    ui::WaitCursor wait;
    model_.rebuildList();
    const std::vector<std::string>& rows = model_.rows();
    if (list_->count() > static_cast<int>(rows.size()))
        list_->clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString text = QString::fromStdString(rows[i]);
        if (QListWidgetItem* item = list_->item(static_cast<int>(i))) {
            if (item->text() != text)
                item->setText(text);
        } else {
            list_->addItem(text);
        }
    }
}

// Changes the model only; the caller rebuilds the list. The set holds each selected row once, in
// ascending order.
void KivMapper::setSelected(std::uint8_t state) {
    std::set<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    model_.setSelected(rows, state);
}

void KivMapper::onCommand(int id) {
    if (id == idSelectAll) {
        list_->selectAll();
    } else if (id == idMapToIce || id == idMapToUser) {
        // The order matters: the rows to map come from the selection, so it is cleared only after
        // the model has taken them.
        setSelected(id == idMapToIce ? 1 : 0);
        rebuildList();
        list_->clearSelection();
    } else if (id >= idResolution64K && id <= idResolution64K + KivMapperModel::maxResolution) {
        model_.resolution = id - idResolution64K;
        // setChecked does not emit idClicked, so this does not lead back into onCommand.
        resolutions_.button(model_.resolution)->setChecked(true);
        rebuildList();
    } else if (id == idClose) {
        if (closeWindow)
            closeWindow();
        else
            close();
        // Leaves without update(), so that no member is touched after the host's closeWindow,
        // whatever that did with this widget.
        return;
    }
    update();
}

// Runs the model's action for the current row. The model answers with the row to go to, or a
// negative number when there is nothing to redraw, and may switch the resolution on the way; the
// old one is kept to see whether the radio button has to follow.
void KivMapper::rowAction() {
    const int row = list_->currentRow();
    if (row < 0)
        return;
    const int before = model_.resolution;
    const int caret = model_.rowAction(row);
    if (caret < 0)
        return;
    if (model_.resolution != before)
        resolutions_.button(model_.resolution)->setChecked(true);
    rebuildList();
    list_->clearSelection();
    // Done after the rebuild, when the row exists at the new resolution. NoUpdate moves the
    // current row without selecting it.
    list_->setCurrentRow(caret, QItemSelectionModel::NoUpdate);
    update();
}

// Called by the refresh timer, every 1000 ms. The list and bar are touched only when the model
// reports a change.
void KivMapper::tick() {
    if (model_.refreshIfChanged()) {
        rebuildList();
        update();
    }
}

// The bar's inside in the view's own coordinates, 3 pixels within its edge on each side. Painting
// and hit testing both use it, so a click meets the row drawn there.
QRect KivMapper::barRect() const {
    const QRect client = bar_->rect();
    return QRect(bar_->mapTo(this, client.topLeft()), client.size()).adjusted(3, 3, -3, -3);
}

// Scales a height on the bar to a list row, or gives -1 outside it. With 256 pixels and 16 rows, a
// point 40 pixels down gives 40 * 16 / 256 = 2. As the point lies inside, the result stays below
// rowCount().
int KivMapper::barRow(QPoint point) const {
    const QRect b = barRect();
    if (!b.contains(point) || b.height() <= 0)
        return -1;
    return (point.y() - b.top()) * model_.rowCount() / b.height();
}

void KivMapper::mousePressEvent(QMouseEvent* event) {
    const int row = barRow(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0) {
        // A click on the bar replaces the selection with this one row.
        list_->clearSelection();
        list_->setCurrentRow(row, QItemSelectionModel::Select);
        update();
    }
    QWidget::mousePressEvent(event);
}

void KivMapper::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = barRow(event->position().toPoint());
    if (event->button() == Qt::LeftButton && row >= 0) {
        list_->setCurrentRow(row, QItemSelectionModel::Select);
        // Does the same as a double click in the list, where rowAction works on the current row
        // set just above.
        rowAction();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void KivMapper::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    const QRect b = barRect();
    if (b.height() <= 0)
        return;
    // Each pixel line shows the blocks that fall on it.
    int block = 0;
    for (int line = 0; line < b.height(); ++line) {
        bool emulator = false;
        bool user = false;
        while (block < KivMapperModel::blockCount &&
               b.height() * block / KivMapperModel::blockCount <= line) {
            (model_.isEmulator(block) ? emulator : user) = true;
            ++block;
        }
        // When the bar has more lines than there are blocks, some lines get none and stay
        // unpainted.
        if (!emulator && !user)
            continue;
        painter.fillRect(b.left(), b.top() + line, b.width(), 1,
                         emulator && user ? mixedColour
                         : emulator       ? emulatorColour
                                          : userColour);
    }
    // Moves the legend left by 5/4 of the bar's width: with 40 pixels that is 50, which leaves a
    // gap of 10 before the bar. It covers the middle third of the height, with one word at its top
    // and one at its bottom.
    QRect legend = b.translated(-b.width() * 5 / 4, 0);
    legend.setTop(b.top() + b.height() / 3);
    legend.setHeight(b.height() / 3);
    painter.setPen(emulatorColour);
    painter.drawText(legend, Qt::AlignTop | Qt::AlignRight | Qt::TextSingleLine, QStringLiteral("ICE"));
    painter.setPen(userColour);
    painter.drawText(legend, Qt::AlignBottom | Qt::AlignRight | Qt::TextSingleLine, QStringLiteral("USER"));
    const int n = model_.rowCount();
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
        const int i = index.row();
        // Drawn last, over the owners' colours. The height runs to the start of the next row plus
        // one pixel, so a row is at least one pixel high and neighbours leave no gap: row 2 of 16
        // on 256 pixels starts at 32 and is 48 + 1 - 32 = 17 high.
        painter.fillRect(b.left(), b.top() + b.height() * i / n, b.width(),
                         b.height() * (i + 1) / n + 1 - b.height() * i / n, selectedColour);
    }
}
