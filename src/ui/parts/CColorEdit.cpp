/*
 * Works on a copy of the scheme's colours. Filling the dialog copies each matching item into the
 * entries list and builds a tree whose leaves hold indexes into that list; selecting a leaf turns
 * its index into selected_, which the picker, the sample and selectedEntry() go by. Edits stay in
 * the copy, and only accept() hands the changed ones to the scheme, so leaving with Cancel alters
 * nothing there. The list must not be reordered while the tree stands, or the leaves would point
 * at other entries.
 */
#include "ui/parts/CColorEdit.h"

#include "ui/Colour.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Holds an item's index in the entries list. A node that is only a level of the path has no such
// data, and onSelectionChanged tells the two apart by that.
constexpr int entryRole = Qt::UserRole + 1;

// Empty pieces are kept, so "A//B" gives "A", "" and "B", and an empty path still gives one piece.
std::vector<QString> splitPath(const std::string& path) {
    std::vector<QString> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(QString::fromStdString(part));
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(QString::fromStdString(part));
    return parts;
}

// The item's path below the group, or nothing when it is not in the group.
std::optional<std::string> pathInGroup(const std::string& name, const std::optional<std::string>& group) {
    if (!group)
        return name;
    // The size is tested first, so that name[length] exists. With the group "Code", "Code/Text"
    // goes on to the comparison, while "CodeView/Text" has 'V' at index 4 and is refused, as is
    // "Code" itself.
    const std::size_t length = group->size();
    if (name.size() <= length || (name[length] != '/' && name[length] != '\\'))
        return std::nullopt;
    if (QString::fromStdString(name.substr(0, length))
            .compare(QString::fromStdString(*group), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return name.substr(length + 1);
}

} // namespace

CColorEdit::CColorEdit(ColorScheme& scheme, const char* group, QWidget* parent)
    : QDialog(parent != nullptr ? parent : QApplication::activeWindow()), scheme_(scheme) {
    if (group != nullptr)
        group_ = group;
    setWindowTitle(QStringLiteral("Colors Customization"));
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    modify_ = new QPushButton(QStringLiteral("Modify..."), this);
    sample_ = new ui::CEditColored(this);
    sample_->setReadOnly(true);
    defaults_ = new QPushButton(QStringLiteral("Defaults..."), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ui::setControlId(tree_, 1394);
    ui::setControlId(modify_, 4);
    ui::setControlId(sample_, 1213);
    ui::setControlId(defaults_, 1045);
    ui::setControlId(ok, 1);
    ui::setControlId(cancel, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    layout->addWidget(sample_);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {modify_, defaults_, ok, cancel})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CColorEdit::onSelectionChanged);
    // A selected branch leaves selected_ at -1, so a double click there opens no picker.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (selected_ >= 0)
            onModify();
    });
    connect(modify_, &QPushButton::clicked, this, &CColorEdit::onModify);
    connect(defaults_, &QPushButton::clicked, this, &CColorEdit::onDefaults);
    connect(ok, &QPushButton::clicked, this, &CColorEdit::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    fill();
}

void CColorEdit::fill() {
    entries.clear();
    selected_ = -1;
    tree_->clear();
    for (const auto& [name, colours] : scheme_.items()) {
        const std::optional<std::string> path = pathInGroup(name, group_);
        if (!path)
            continue;
        QTreeWidgetItem* parent = tree_->invisibleRootItem();
        const std::vector<QString> parts = splitPath(*path);
        // The first loop walks down the levels that already exist, ignoring case, and the second
        // creates the rest. After "A/B/x", the name "a/b/y" reuses two nodes and adds only "y".
        // The last piece is kept out of the search, so that each item gets a node of its own.
        std::size_t i = 0;
        for (; i + 1 < parts.size(); ++i) {
            QTreeWidgetItem* next = nullptr;
            for (int c = 0; c < parent->childCount() && next == nullptr; ++c)
                if (parent->child(c)->text(0).compare(parts[i], Qt::CaseInsensitive) == 0)
                    next = parent->child(c);
            if (next == nullptr)
                break;
            parent = next;
        }
        for (; i < parts.size(); ++i) {
            auto* node = new QTreeWidgetItem(parent, QStringList{parts[i]});
            if (i + 1 < parts.size())
                node->setExpanded(true);
            parent = node;
        }
        // Taken before the push, so the size is the index the new entry is about to get.
        parent->setData(0, entryRole, static_cast<int>(entries.size()));
        entries.push_back({name, false, colours.second});
    }
    tree_->expandAll();
    modify_->setEnabled(false);
}

const CColorEdit::Entry* CColorEdit::selectedEntry() const {
    return selected_ >= 0 ? &entries[static_cast<std::size_t>(selected_)] : nullptr;
}

void CColorEdit::onSelectionChanged() {
    const QList<QTreeWidgetItem*> chosen = tree_->selectedItems();
    QTreeWidgetItem* item = chosen.isEmpty() ? nullptr : chosen.front();
    // An item can be both a colour and a branch, as "A/x" is once "A/x/y" exists; having children
    // rules it out here. The sample keeps showing the last leaf chosen.
    if (item == nullptr || item->childCount() > 0 || !item->data(0, entryRole).isValid()) {
        selected_ = -1;
        modify_->setEnabled(false);
        return;
    }
    selected_ = item->data(0, entryRole).toInt();
    modify_->setEnabled(true);
    const Entry& entry = entries[static_cast<std::size_t>(selected_)];
    sample_->setText(QString::fromStdString(entry.name));
    sample_->setTextColor(entry.color);
}

void CColorEdit::onModify() {
    if (selected_ < 0)
        return;
    Entry& entry = entries[static_cast<std::size_t>(selected_)];
    // Custom colours that the user adds stay offered for the whole run: Qt keeps them per process.
    QColorDialog picker(ui::toQColor(entry.color), QApplication::activeWindow());
    picker.setWindowTitle(QStringLiteral("Color"));
    if (ui::execModal(picker) != QDialog::Accepted)
        return;
    entry.color = ui::fromQColor(picker.currentColor());
    entry.changed = true;
    sample_->setTextColor(entry.color);
    sample_->update();
}

void CColorEdit::onDefaults() {
    platform::MessageRequest request;
    request.text = "Do you want to restore default colors for all items?";
    request.caption = "Default Colors";
    request.buttons = platform::MessageButtons::YesNo;
    request.icon = platform::MessageIcon::Question;
    if (ui::messageBox(this, request) != platform::AnswerYes)
        return;
    // Touches only the copy, and only the entries of this dialog's group. An entry that was
    // modified and then restored keeps its changed mark; setColor() ignores it in accept() if the
    // scheme already has that colour.
    for (Entry& entry : entries) {
        const ColorScheme::Colour fallback = scheme_.getDefault(entry.name.c_str());
        if (entry.color != fallback) {
            entry.color = fallback;
            entry.changed = true;
        }
    }
    if (const Entry* entry = selectedEntry())
        sample_->setTextColor(entry->color);
}

// The scheme's version grows once for each colour that really differs. Nothing is written to the
// settings here; that takes ColorScheme::save().
void CColorEdit::accept() {
    for (const Entry& entry : entries)
        if (entry.changed)
            scheme_.setColor(entry.name.c_str(), entry.color);
    QDialog::accept();
}
