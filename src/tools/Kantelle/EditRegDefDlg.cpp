/*
 * Edits one register record, with its fields and groups, through the working copy in editor_. The
 * constructor builds and wires the controls once; load fills them and can run again for another
 * register. A click goes through readChoices, applyRules and showChoices, while choices_ and
 * enables_ carry the state to the next click. The controls hold one field at a time,
 * currentField_, so choosing or adding a field saves that one first. filling_ keeps list signals
 * caused by code from being taken for the user's. OK writes the controls to editor_, compares, and
 * asks before keeping a change.
 */
#include "tools/Kantelle/EditRegDefDlg.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <initializer_list>
#include <strings.h>
#include <utility>

#include "tools/Kantelle/NameDlg.h"
#include "tools/Kantelle/RegValidation.h"
#include "tools/Kantelle/SelectRegisterDlg.h"
#include "ui/Clipboard.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

namespace kantelle {

namespace {

using platform::MessageButtons;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// 0x1F becomes 0x0000001F: ten characters and the terminator, which fit the 16 bytes.
std::string hex(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

// The format combo's items and the display type each stands for.
const std::pair<const char*, std::uint32_t> FORMATS[] = {{"Hex", 0},
                                                         {"Signed", REG_DISP_SIGNED},
                                                         {"Unsigned", REG_DISP_DEC},
                                                         {"Binary", REG_DISP_BIN},
                                                         {"Float", REG_DISP_FLOAT}};

// Radio buttons of one choice, numbered in the order of the choice's values, in a box of their own.
QButtonGroup* radios(QWidget* owner, QGroupBox* box,
                     std::initializer_list<std::pair<int, const char*>> buttons) {
    // The id names the control; the number is what checkedId gives back, and it is cast straight
    // to the enum. The order of the buttons must therefore match the enum: "Refresh all" is the
    // fourth button, number 3, as is Refresh::All.
    auto* group = new QButtonGroup(owner);
    auto* layout = new QVBoxLayout(box);
    int number = 0;
    for (const auto& [id, label] : buttons) {
        auto* radio = new QRadioButton(QString::fromLatin1(label), box);
        ui::setControlId(radio, id);
        group->addButton(radio, number++);
        layout->addWidget(radio);
    }
    return group;
}

QCheckBox* checkBox(QWidget* parent, int id, const char* label) {
    auto* box = new QCheckBox(QString::fromLatin1(label), parent);
    ui::setControlId(box, id);
    return box;
}

QPushButton* button(QWidget* parent, int id, const char* label) {
    auto* b = new QPushButton(QString::fromLatin1(label), parent);
    ui::setControlId(b, id);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter would press it
    // as soon as it has the focus. With this off, OK stays the button that Enter presses.
    b->setAutoDefault(false);
    return b;
}

template <class T> T* control(QWidget* parent, int id) {
    auto* c = new T(parent);
    ui::setControlId(c, id);
    return c;
}

void setGroupEnabled(QButtonGroup* group, bool enabled) {
    for (QAbstractButton* b : group->buttons())
        b->setEnabled(enabled);
}

// The groups are exclusive, so checking one button unchecks the one before; a number without a
// button changes nothing.
void check(QButtonGroup* group, int number) {
    if (QAbstractButton* b = group->button(number))
        b->setChecked(true);
}

int groupNumber(const QListWidgetItem* item) {
    return item != nullptr ? item->data(Qt::UserRole).toInt() : -1;
}

void listGroup(QListWidget* list, const GroupEntry& group) {
    auto* item = new QListWidgetItem(text(group.name), list);
    // The group's number travels with the item, so an item moved between the two lists needs no
    // lookup by name.
    item->setData(Qt::UserRole, group.number);
}

} // namespace

EditRegDefDlg::EditRegDefDlg(IRegManager& manager, const std::vector<std::string>& memoryNames, int index,
                             QWidget* parent)
    : QDialog(parent), editor_(manager) {
    setWindowTitle(QStringLiteral("Edit register definition"));
    build(memoryNames);
    load(index);
}

void EditRegDefDlg::build(const std::vector<std::string>& memoryNames) {
    QGridLayout* top = addRegisterLine(memoryNames);
    QHBoxLayout* policies = addPolicies();
    // Holds the buttons that are needed only for layout and wiring. They are children of the
    // dialog, so they live on after this local struct is gone.
    Loose loose;
    QHBoxLayout* groupRow = addGroupRow(loose);
    QGridLayout* fieldGrid = addFieldGrid(loose);
    addHiddenControls();
    QHBoxLayout* buttons = addButtons(loose);

    // Lists and texts of a few lines each keep the dialog to the height of a screen.
    for (QWidget* w : std::initializer_list<QWidget*>{groups_, available_, info_, fieldInfo_})
        w->setMaximumHeight(90);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(policies);
    layout->addWidget(new QLabel(QStringLiteral("Groups:"), this));
    layout->addLayout(groupRow);
    layout->addWidget(new QLabel(QStringLiteral("Info:"), this));
    layout->addWidget(info_);
    layout->addWidget(new QLabel(QStringLiteral("Fields:"), this));
    layout->addLayout(fieldGrid);
    layout->addLayout(buttons);

    // Comes last, since it uses the controls and the buttons in loose that the calls above have
    // created.
    connectControls(loose);
}

// The register's name, address, size and memory.
QGridLayout* EditRegDefDlg::addRegisterLine(const std::vector<std::string>& memoryNames) {
    name_ = control<QLineEdit>(this, IDC_NAME);
    address_ = control<QLineEdit>(this, IDC_ADDRESS);
    size_ = control<QSpinBox>(this, IDC_SIZE);
    // At most 32 bits, so the size fits the record's single byte in saveRegister.
    size_->setRange(0, 32);
    memory_ = control<QComboBox>(this, IDC_MEMORY);
    for (const std::string& name : memoryNames)
        memory_->addItem(text(name));

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
    top->addWidget(name_, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Address:"), this), 0, 2);
    top->addWidget(address_, 0, 3);
    top->addWidget(new QLabel(QStringLiteral("Size (bits):"), this), 1, 0);
    top->addWidget(size_, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("Memory:"), this), 1, 2);
    top->addWidget(memory_, 1, 3);
    return top;
}

// The access, refresh, save and init policies, a box each.
QHBoxLayout* EditRegDefDlg::addPolicies() {
    auto* accessBox = new QGroupBox(QStringLiteral("Access"), this);
    access_ =
        radios(this, accessBox,
               {{IDC_READWRITE, "ReadWrite"}, {IDC_READONLY, "ReadOnly"}, {IDC_WRITEONLY, "WriteOnly"}});
    // The check boxes share the box's layout but not the button group, so they switch on their own
    // and do not disturb the numbers of access_.
    volatile_ = checkBox(accessBox, IDC_VOLATILE, "Volatile");
    onDemand_ = checkBox(accessBox, IDC_ONDEMAND, "ReadOnDemand");
    accessBox->layout()->addWidget(volatile_);
    accessBox->layout()->addWidget(onDemand_);
    auto* refreshBox = new QGroupBox(QStringLiteral("Refresh"), this);
    refresh_ = radios(this, refreshBox,
                      {{IDC_NO_REFRESH, "No refresh"},
                       {IDC_REFRESH_MYSELF, "Refresh myself"},
                       {IDC_REFRESH_GROUP, "Refresh group"},
                       {IDC_REFRESH_ALL, "Refresh all"}});
    refreshMemory_ = checkBox(refreshBox, IDC_REFRESH_MEMORY, "Refresh memory");
    refreshBox->layout()->addWidget(refreshMemory_);
    auto* saveBox = new QGroupBox(QStringLiteral("Save"), this);
    save_ = radios(
        this, saveBox,
        {{IDC_NO_SAVE, "No save"}, {IDC_SAVE_CURRENT, "Save current"}, {IDC_READ_SAVE, "Read and save"}});
    auto* initBox = new QGroupBox(QStringLiteral("Init"), this);
    init_ = radios(this, initBox, {{IDC_NO_INIT, "No init"}, {IDC_RESTORE, "Restore"}, {IDC_INIT, "Init"}});
    initialValue_ = control<QLineEdit>(initBox, IDC_INITIAL_VALUE);
    initBox->layout()->addWidget(initialValue_);
    auto* policies = new QHBoxLayout;
    for (QGroupBox* box : {accessBox, refreshBox, saveBox, initBox})
        policies->addWidget(box);
    return policies;
}

// The groups the register is in, the buttons that move groups, the groups it is not in; the info under
// them.
QHBoxLayout* EditRegDefDlg::addGroupRow(Loose& loose) {
    groups_ = control<QListWidget>(this, IDC_GROUPS);
    available_ = control<QListWidget>(this, IDC_AVAILABLE);
    groupAdd_ = button(this, IDC_GROUP_ADD, "<== Add");
    groupRemove_ = button(this, IDC_GROUP_REMOVE, "Remove ==>");
    loose.groupNew = button(this, IDC_GROUP_NEW, "<== New");
    auto* groupButtons = new QVBoxLayout;
    for (QPushButton* b : {groupAdd_, groupRemove_, loose.groupNew})
        groupButtons->addWidget(b);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(groups_);
    groupRow->addLayout(groupButtons);
    groupRow->addWidget(available_);
    info_ = control<QPlainTextEdit>(this, IDC_INFO);
    return groupRow;
}

// The field list and the chosen field's name, bits, access and info.
QGridLayout* EditRegDefDlg::addFieldGrid(Loose& loose) {
    fields_ = control<QListWidget>(this, IDC_FIELDS);
    loose.fieldAdd = button(this, IDC_FIELD_ADD, "Add");
    fieldDel_ = button(this, IDC_FIELD_DEL, "Del");
    fieldName_ = control<QLineEdit>(this, IDC_FIELD_NAME);
    fieldBits_ = control<QLineEdit>(this, IDC_FIELD_BITS);
    fieldBits_->setPlaceholderText(QStringLiteral("(Bits: 4-0 or 7,3,1)"));
    auto* fieldAccessBox = new QGroupBox(QStringLiteral("Field access"), this);
    fieldAccess_ = radios(this, fieldAccessBox,
                          {{IDC_FIELD_READWRITE, "ReadWrite"},
                           {IDC_FIELD_READONLY, "ReadOnly"},
                           {IDC_FIELD_WRITEONLY, "WriteOnly"}});
    fieldInfo_ = control<QPlainTextEdit>(this, IDC_FIELD_INFO);
    auto* fieldGrid = new QGridLayout;
    fieldGrid->addWidget(fields_, 0, 0, 4, 1);
    fieldGrid->addWidget(loose.fieldAdd, 0, 1);
    fieldGrid->addWidget(fieldDel_, 1, 1);
    fieldGrid->addWidget(new QLabel(QStringLiteral("Field name:"), this), 0, 2);
    fieldGrid->addWidget(fieldName_, 0, 3);
    fieldGrid->addWidget(new QLabel(QStringLiteral("Bits:"), this), 1, 2);
    fieldGrid->addWidget(fieldBits_, 1, 3);
    fieldGrid->addWidget(fieldAccessBox, 2, 2, 1, 2);
    fieldGrid->addWidget(fieldInfo_, 3, 2, 1, 2);
    return fieldGrid;
}

// These controls still carry data: saveRegister reads the format, the array box and its count, and
// fixed_ takes part in readChoices and showChoices like the visible groups. Removing one would
// drop its part of the record on the next save.
void EditRegDefDlg::addHiddenControls() {
    // Hidden, they keep what was loaded.
    format_ = control<QComboBox>(this, IDC_FORMAT);
    for (const auto& [label, bits] : FORMATS)
        format_->addItem(QString::fromLatin1(label), QVariant::fromValue(bits));
    array_ = checkBox(this, IDC_ARRAY, "Array of:");
    arrayCount_ = control<QSpinBox>(this, IDC_ARRAY_COUNT);
    arrayCount_->setRange(0, 128);
    auto* fixedBox = new QGroupBox(this);
    fixed_ = radios(this, fixedBox,
                    {{IDC_NO_FIXED, "No fixed"}, {IDC_FIXED0, "Fixed 0"}, {IDC_FIXED1, "Fixed 1"}});
    for (QWidget* hidden : std::initializer_list<QWidget*>{format_, array_, arrayCount_, fixedBox})
        hidden->hide();
}

QHBoxLayout* EditRegDefDlg::addButtons(Loose& loose) {
    loose.select = button(this, IDC_SELECT, "Select ...");
    loose.showDef = button(this, IDC_SHOW_DEF, "Show DEF");
    loose.ok = button(this, 1, "OK");
    loose.ok->setDefault(true);
    loose.cancel = button(this, 2, "Cancel");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {loose.select, loose.showDef})
        buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton* b : {loose.ok, loose.cancel})
        buttons->addWidget(b);
    return buttons;
}

void EditRegDefDlg::connectControls(const Loose& loose) {
    // idClicked and clicked are not sent for setChecked, so showChoices can set the buttons
    // without starting onClick again.
    for (QButtonGroup* group : {access_, refresh_, save_, init_, fieldAccess_, fixed_})
        connect(group, &QButtonGroup::idClicked, this, [this] { onClick(); });
    for (QCheckBox* box : {volatile_, onDemand_, refreshMemory_})
        connect(box, &QCheckBox::clicked, this, [this] { onClick(); });
    // This signal does come when code changes the row, so such code raises filling_ unless it
    // wants fieldChosen to run.
    connect(fields_, &QListWidget::currentRowChanged, this, [this](int row) { fieldChosen(row); });
    connect(loose.fieldAdd, &QPushButton::clicked, this, [this] { addField(); });
    connect(fieldDel_, &QPushButton::clicked, this, [this] { deleteField(); });
    connect(groups_, &QListWidget::itemSelectionChanged, this, [this] { updateGroupButtons(); });
    connect(available_, &QListWidget::itemSelectionChanged, this, [this] { updateGroupButtons(); });
    connect(groupAdd_, &QPushButton::clicked, this, [this] { moveGroup(available_, groups_, true); });
    connect(groupRemove_, &QPushButton::clicked, this, [this] { moveGroup(groups_, available_, false); });
    connect(loose.groupNew, &QPushButton::clicked, this, [this] { newGroup(); });
    connect(loose.select, &QPushButton::clicked, this, [this] { selectRegister(); });
    connect(loose.showDef, &QPushButton::clicked, this, [this] { showDef(); });
    connect(loose.ok, &QPushButton::clicked, this, &EditRegDefDlg::accept);
    connect(loose.cancel, &QPushButton::clicked, this, &EditRegDefDlg::reject);
}

void EditRegDefDlg::load(int index) {
    // Clearing the lists and setting the row send signals; with filling_ set, fieldChosen does not
    // save the old field's controls into the record being loaded.
    filling_ = true;
    groups_->clear();
    available_->clear();
    fields_->clear();
    currentField_ = -1;
    editor_.load(index);
    loaded_ = editor_.record();
    name_->setText(text(loaded_.name));
    address_->setText(text(hex(loaded_.address)));
    size_->setValue(loaded_.size);
    // Index 0, Hex, stands when no item matches the display bits.
    int format = 0;
    for (int i = 0; i < format_->count(); ++i)
        if ((loaded_.attributes & REG_DISP_MASK) == format_->itemData(i).toUInt())
            format = i;
    format_->setCurrentIndex(format);
    array_->setChecked(loaded_.arraySize != 0);
    arrayCount_->setValue(static_cast<int>(std::min<std::uint32_t>(loaded_.arraySize, 128)));
    // The value is shown only when the register is initialised with one; otherwise the box is
    // empty, as showChoices also leaves it for other init choices.
    initialValue_->setText((loaded_.attributes & REG_INIT) != 0 ? text(hex(loaded_.initialValue))
                                                                : QString());
    info_->setPlainText(text(withCarriageReturns(editor_.info())));
    // Row n of fields_ is field n of editor_; fieldChosen, addField and deleteField count on this.
    for (int n = 0; n < editor_.fieldCount(); ++n)
        fields_->addItem(text(editor_.field(n).name));
    for (const GroupEntry& group : editor_.groups())
        listGroup(groups_, group);
    for (const GroupEntry& group : editor_.availableGroups())
        listGroup(available_, group);
    choices_ = Choices{};
    takeRegisterAttributes(choices_, loaded_.attributes);
    choices_.hasFields = editor_.fieldCount() > 0;
    // With every enable true beforehand, applyRules sees no group as enabled again and only
    // corrects the choices just taken.
    enables_ = Enables{};
    if (choices_.hasFields) {
        // The row change is muted by filling_, so showField has to be called directly.
        fields_->setCurrentRow(0);
        showField(0);
    } else {
        clearField();
        enables_ = applyRules(choices_, Enables{}, loaded_.attributes, 0);
        showChoices();
    }
    updateGroupButtons();
    filling_ = false;
}

void EditRegDefDlg::showField(int n) {
    // The old value is put back at the end rather than false, because load calls this while it is
    // still filling.
    const bool wasFilling = std::exchange(filling_, true);
    currentField_ = n;
    const FieldRecord field = editor_.field(n);
    fieldName_->setText(text(field.name));
    fieldBits_->setText(text(bitsText(field.ranges)));
    fieldInfo_->setPlainText(text(withCarriageReturns(editor_.fieldInfo(n))));
    loadedFieldAttributes_ = field.attributes;
    takeFieldAttributes(choices_, field.attributes);
    choices_.hasFields = true;
    Enables before = enables_;
    // The field's own state counts, not the one the previous field had before it was disabled.
    before.fieldAccess = before.fixed = true;
    // What is shown may differ from what the field stores: in a ReadOnly register a field stored
    // as ReadWrite appears as ReadOnly, with its access radios disabled.
    enables_ = applyRules(choices_, before, loaded_.attributes, loadedFieldAttributes_);
    showChoices();
    filling_ = wasFilling;
}

// With currentField_ at -1, saveField has nothing to check and readChoices leaves the field's
// choices alone.
void EditRegDefDlg::clearField() {
    currentField_ = -1;
    loadedFieldAttributes_ = 0;
    fieldName_->clear();
    fieldBits_->clear();
    fieldInfo_->clear();
}

void EditRegDefDlg::readChoices() {
    choices_.access = static_cast<Access>(access_->checkedId());
    choices_.isVolatile = volatile_->isChecked();
    choices_.readOnDemand = onDemand_->isChecked();
    choices_.refresh = static_cast<Refresh>(refresh_->checkedId());
    choices_.refreshMemory = refreshMemory_->isChecked();
    choices_.save = static_cast<Save>(save_->checkedId());
    choices_.init = static_cast<InitMode>(init_->checkedId());
    if (currentField_ >= 0) {
        choices_.fieldAccess = static_cast<Access>(fieldAccess_->checkedId());
        choices_.fixed = static_cast<Fixed>(fixed_->checkedId());
    }
}

void EditRegDefDlg::showChoices() {
    check(access_, static_cast<int>(choices_.access));
    volatile_->setChecked(choices_.isVolatile);
    onDemand_->setChecked(choices_.readOnDemand);
    check(refresh_, static_cast<int>(choices_.refresh));
    refreshMemory_->setChecked(choices_.refreshMemory);
    check(save_, static_cast<int>(choices_.save));
    check(init_, static_cast<int>(choices_.init));
    check(fieldAccess_, static_cast<int>(choices_.fieldAccess));
    check(fixed_, static_cast<int>(choices_.fixed));

    volatile_->setEnabled(enables_.isVolatile);
    onDemand_->setEnabled(enables_.readOnDemand);
    // The whole group comes first, then the one button with a stricter rule: for a WriteOnly
    // register refresh is enabled but "Refresh myself" is not. In the other order the group call
    // would enable it again. The init group and its Restore button work the same way.
    setGroupEnabled(refresh_, enables_.refresh);
    refresh_->button(static_cast<int>(Refresh::Myself))->setEnabled(enables_.refreshMyself);
    refreshMemory_->setEnabled(enables_.refreshMemory);
    setGroupEnabled(save_, enables_.save);
    setGroupEnabled(init_, enables_.init);
    init_->button(static_cast<int>(InitMode::Restore))->setEnabled(enables_.restore);
    initialValue_->setEnabled(enables_.initialValue);
    // Once Init is not the choice, the typed value is dropped, and saveRegister stores 0 for it.
    if (!enables_.initialValue)
        initialValue_->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{fieldName_, fieldBits_, fieldInfo_, fieldDel_})
        w->setEnabled(enables_.fieldControls);
    setGroupEnabled(fieldAccess_, enables_.fieldAccess);
    setGroupEnabled(fixed_, enables_.fixed);
}

void EditRegDefDlg::onClick() {
    if (filling_)
        return;
    readChoices();
    // enables_ goes in as the state before the click and comes out as the state after it. When
    // ReadOnly is changed back to ReadWrite, refresh was disabled and is now enabled, so its
    // choice is taken from loaded_.attributes again.
    enables_ = applyRules(choices_, enables_, loaded_.attributes, loadedFieldAttributes_);
    showChoices();
}

void EditRegDefDlg::message(const std::string& text, const std::string& caption) {
    ui::messageBox(this, {text, caption, MessageButtons::Ok, platform::MessageIcon::Warning});
}

bool EditRegDefDlg::saveField() {
    // No field in the controls counts as saved, so a register without fields passes.
    if (currentField_ < 0)
        return true;
    readChoices();
    const NameCheck name = checkFieldName(fieldName_->text().toStdString());
    if (!name.error.empty()) {
        message(name.error, "Error in field definition");
        return false;
    }
    // The width comes from the size typed now, not from the loaded one, so the bits are checked
    // against what the register is about to become. The editor is written only after both checks,
    // and a refused field leaves it unchanged.
    const BitsCheck bits =
        parseBits(fieldBits_->text().toStdString(), name.name, registerWidth(size_->text().toStdString()));
    if (!bits.error.empty()) {
        message(bits.error, "Error in field definition");
        return false;
    }
    editor_.writeField(currentField_, {name.name, fieldAttributes(choices_), bits.ranges},
                       fieldInfo_->toPlainText().toStdString());
    if (QListWidgetItem* item = fields_->item(currentField_))
        item->setText(text(name.name));
    return true;
}

bool EditRegDefDlg::saveRegister() {
    // choices_ must be current before the texts are gathered, since choices_.init decides whether
    // an initial value is expected.
    readChoices();
    const RegisterTexts texts{name_->text().toStdString(),
                              address_->text().toStdString(),
                              size_->text().toStdString(),
                              array_->isChecked(),
                              arrayCount_->value(),
                              choices_.init == InitMode::Init,
                              initialValue_->text().toStdString()};
    // The register's own texts are checked first, because the field check in saveField depends on
    // the size. Their messages are shown together in one box.
    const std::vector<std::string> messages = validateRegister(texts);
    if (!messages.empty()) {
        message(joinLines(messages), "Errors in register definition");
        return false;
    }
    if (!saveField())
        return false;
    // The fields kept from before must fit a register made narrower, as a field typed now must.
    const int width = registerWidth(texts.size);
    // Say a 16-bit register has a field at 15-12 and its size is set to 8. That field need not be
    // the one in the controls, so saveField alone would not notice it.
    for (int n = 0; n < editor_.fieldCount(); ++n) {
        const FieldRecord field = editor_.field(n);
        if (const std::string beyond = fieldBeyondWidth(field.name, field.ranges, width); !beyond.empty()) {
            message(beyond, "Errors in register definition");
            return false;
        }
    }
    // Starting from the loaded record keeps any member that is not set below. The dereferences
    // rely on validateRegister having found nothing wrong with these same texts.
    RegisterRecord record = loaded_;
    record.name = name_->text().trimmed().toStdString();
    record.address = *parseNumber(texts.address);
    record.size = static_cast<std::uint8_t>(*parseNumber(texts.size));
    // registerAttributes takes only the display bits from its second argument, so the format
    // combo's value is enough here.
    record.attributes = registerAttributes(choices_, format_->currentData().toUInt());
    record.initialValue = texts.init ? *parseNumber(texts.initialValue) : 0;
    record.arraySize = texts.array ? static_cast<std::uint32_t>(texts.arrayCount) : 0;
    editor_.writeRegister(record, info_->toPlainText().toStdString());
    return true;
}

void EditRegDefDlg::fieldChosen(int row) {
    // A row of -1 comes when the list loses its current item and must not reach showField, which
    // would ask the editor for field -1.
    if (filling_ || row == currentField_ || row < 0)
        return;
    // The list has already moved to the new row by now. When the old field is refused, its row is
    // made current again, so that list and controls agree; filling_ keeps that step from running
    // this method once more.
    if (!saveField()) {
        const bool wasFilling = std::exchange(filling_, true);
        fields_->setCurrentRow(currentField_);
        filling_ = wasFilling;
        return;
    }
    showField(row);
}

void EditRegDefDlg::addField() {
    // showField overwrites the controls at the end, so the current field goes to the editor first;
    // if it is refused, nothing is added.
    if (!saveField())
        return;
    const auto name = askName("Enter new field name", this);
    if (!name)
        return;
    const int existing = editor_.findField(*name);
    if (existing >= 0) {
        // This row change is not muted: fieldChosen runs and shows the field that already has the
        // name.
        fields_->setCurrentRow(existing);
        message("Field " + *name + " already exists", "Edit register definition");
        return;
    }
    const int added = editor_.addField(*name);
    if (added < 0)
        return;
    {
        // Muted, because the old field is already saved and showField is called directly below.
        // The number from the editor must be the row just appended, the last one.
        const bool wasFilling = std::exchange(filling_, true);
        fields_->addItem(text(*name));
        fields_->setCurrentRow(added);
        filling_ = wasFilling;
    }
    showField(added);
}

void EditRegDefDlg::deleteField() {
    if (currentField_ < 0)
        return;
    const int n = currentField_;
    // The field is removed without being saved, so a name or bits that would be refused do not
    // stand in the way.
    editor_.deleteField(n);
    const bool wasFilling = std::exchange(filling_, true);
    // takeItem hands the item to the caller, hence the delete. It can also change the current row,
    // and without filling_ the controls of the deleted field could be saved over the one that
    // moved into its number.
    delete fields_->takeItem(n);
    currentField_ = -1;
    // The field that moved up is shown next, or else the last one: deleting row 2 of three leaves
    // two rows, and min(2, 1) gives 1. Deleting the only field gives min(0, -1), that is -1 and no
    // current row.
    const int next = std::min(n, fields_->count() - 1);
    fields_->setCurrentRow(next);
    filling_ = wasFilling;
    if (next >= 0) {
        showField(next);
        return;
    }
    clearField();
    // Without fields the rules disable the field controls and set the fixed choice back to None.
    choices_.hasFields = false;
    enables_ = applyRules(choices_, enables_, loaded_.attributes, 0);
    showChoices();
}

void EditRegDefDlg::updateGroupButtons() {
    groupAdd_->setEnabled(!available_->selectedItems().isEmpty());
    groupRemove_->setEnabled(!groups_->selectedItems().isEmpty());
}

void EditRegDefDlg::moveGroup(QListWidget* from, QListWidget* to, bool add) {
    QListWidgetItem* item = from->currentItem();
    // An item can be current without being selected, and the buttons follow the selection, so both
    // are tested.
    if (item == nullptr || !item->isSelected())
        return;
    const int group = groupNumber(item);
    if (add)
        editor_.addToGroup(group);
    else
        editor_.removeFromGroup(group);
    // takeItem releases the item and addItem gives it to the other list, so it is never deleted on
    // the way and keeps its group number.
    from->takeItem(from->row(item));
    to->addItem(item);
    to->setCurrentItem(item);
    updateGroupButtons();
}

void EditRegDefDlg::newGroup() {
    const auto name = askName("Enter new group name", this);
    if (!name)
        return;
    const auto find = [&](QListWidget* list) -> QListWidgetItem* {
        // Case is ignored: if PLL is in a list, typing pll finds it and no second group is made.
        for (int i = 0; i < list->count(); ++i)
            if (strcasecmp(list->item(i)->text().toStdString().c_str(), name->c_str()) == 0)
                return list->item(i);
        return nullptr;
    };
    // The register's own groups are searched first, and a hit there is only selected, since the
    // register is already a member. A hit among the others takes the path of the Add button:
    // making an item current also selects it in a single-selection list, which moveGroup requires.
    if (QListWidgetItem* mine = find(groups_)) {
        groups_->setCurrentItem(mine);
    } else if (QListWidgetItem* other = find(available_)) {
        available_->setCurrentItem(other);
        moveGroup(available_, groups_, true);
    } else {
        // A negative number means that no group was made, so neither the editor nor the list is
        // touched.
        const int group = editor_.createGroup(*name);
        if (group < 0)
            return;
        editor_.addToGroup(group);
        listGroup(groups_, {group, *name});
        groups_->setCurrentRow(groups_->count() - 1);
    }
    updateGroupButtons();
}

void EditRegDefDlg::selectRegister() {
    SelectRegisterDlg dialog(editor_, this);
    // Without an accepted choice load is not called, and the controls keep what they show.
    if (ui::execModal(dialog) == QDialog::Accepted && dialog.chosen() >= 0)
        load(dialog.chosen());
}

void EditRegDefDlg::showDef() {
    // The text is made from the editor's copy, so the controls are written there first; a refusal
    // has already been reported and ends the command.
    if (!saveRegister())
        return;
    const std::string def = editor_.defText();
    const int answer =
        ui::messageBox(this, {def + "\n\nDo you want to copy it to the clipboard?\n", "DEF file record",
                              MessageButtons::YesNo, platform::MessageIcon::Question});
    if (answer != platform::AnswerYes)
        return;
    ui::ClipboardSession board;
    // Each condition carries out its step, first opening, then emptying, then setting the text.
    // The first one that fails is reported and the later ones are not tried.
    if (!board)
        message("Cannot open the Clipboard", "DEF file record");
    else if (!board->empty())
        message("Cannot empty the Clipboard", "DEF file record");
    else if (!board->setText(def))
        message("Unable to set Clipboard data", "DEF file record");
}

void EditRegDefDlg::accept() {
    if (!saveRegister())
        return;
    // The comparison works on what saveRegister has just written to the editor. An error, or any
    // answer but Yes, leaves the dialog open for more editing.
    const Comparison c = editor_.compare();
    switch (c.kind) {
    case Comparison::Error:
        message(c.message, c.caption);
        return;
    case Comparison::NoChange:
        // There is nothing to keep, so this ends like Cancel, with the working copy discarded and
        // a result of -1.
        reject();
        return;
    case Comparison::NewName:
    case Comparison::Modified:
        if (ui::messageBox(this, {c.message, c.caption, MessageButtons::YesNo,
                                  platform::MessageIcon::Question}) != platform::AnswerYes)
            return;
        // A new name is kept as a register of its own, while a change under the same name updates
        // the existing one. The base class closes the dialog, since calling this class's accept
        // would start the checks again.
        result_ = c.kind == Comparison::NewName ? editor_.keepAsNew() : editor_.update();
        QDialog::accept();
        return;
    }
}

// Cancel, Escape and an OK without changes end here. The -1 also replaces a result left from
// before, so the caller can tell that nothing was kept.
void EditRegDefDlg::reject() {
    editor_.discard();
    result_ = -1;
    QDialog::reject();
}

} // namespace kantelle
