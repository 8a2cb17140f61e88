/*
 * Builds the Qt windows for choosing and following an emulator connection, and leaves the
 * decisions to the model object handed to each of them. In the two selection dialogs a user's
 * action goes to the model first, and refresh then copies the model's state back into the widgets,
 * so that enabling, visibility and selection follow from one place. The advanced parameters work
 * differently: their fields are edited freely and reach the model only on OK. The OK button runs
 * the dialog's own accept, which hands over the result or, in the interface selection, can keep
 * the window open. Widgets must exist and their combo boxes be filled before the first refresh,
 * which ends the constructors that use it.
 */
#include "tools/Brevoc/ui/ConnectDialogWindows.h"

#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <iterator>

namespace brevoc {

namespace {

// Reads the text as UTF-8, the same encoding toStdString writes, so a text typed into a field and
// stored in a model compares equal when refresh converts it back.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Hands back the pointer it was given, with its own type, so that a control can be created,
// numbered and stored in a member in one expression.
template <class T> T* tagged(T* control, int id) {
    ui::setControlId(control, id);
    return control;
}

// The device list's item images, 16 pixels square, one per kind of item (DeviceImage): the port's letter
// on the colour of its kind; a port in use is greyed and struck through in red.
QIcon deviceImage(int image) {
    struct Look {
        char letter;
        QColor colour;
        bool inUse;
    };
    // Indexed by DeviceImage, so the order must follow that enum: ImageSerialInUse is 4 and finds
    // the fifth entry, 'S' with inUse set. A new image number needs its entry at the same
    // position.
    static const Look looks[] = {{'P', QColor(0, 96, 192), false}, {'S', QColor(0, 128, 64), false},
                                 {'E', QColor(160, 96, 0), false}, {'P', QColor(0, 96, 192), true},
                                 {'S', QColor(0, 128, 64), true},  {'U', QColor(112, 48, 160), false},
                                 {'U', QColor(112, 48, 160), true}};
    // A number outside the table gives an empty icon, and the row then shows its text alone.
    if (image < 0 || image >= static_cast<int>(std::size(looks)))
        return {};
    const Look& look = looks[image];
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A port in use loses the colour of its kind here; the letter drawn over it still tells which
    // kind it is.
    painter.setBrush(look.inUse ? QColor(160, 160, 160) : look.colour);
    painter.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar(look.letter)));
    if (look.inUse) {
        painter.setPen(QPen(QColor(208, 0, 0), 2));
        painter.drawLine(2, 14, 14, 2);
    }
    // Painting has to be finished before the pixmap goes into the icon; the painter's destructor
    // would run only after the return value is built.
    painter.end();
    return QIcon(pixmap);
}

// Adds the OK and Cancel pair below what the layout already holds. The OK button is returned so
// that a caller can enable or disable it later; the dialog owns it through the button box.
QPushButton* addButtons(QDialog* dialog, QBoxLayout* layout, const QString& okText) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(okText);
    // accept is virtual, so this connection reaches the override of the dialog at hand, although
    // it names QDialog's.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return ok;
}

} // namespace

AboutConnectDialog::AboutConnectDialog(AboutConnectModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("About to Connect to an Emulator"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please select connection method to be used:")));
    const int ids[] = {1031, 1032, 1058};
    const char* texts[] = {"Connect to an Emulator Automatically",
                           "Select Emulator and Customize Connection Parameters",
                           "Connect to Recently Used Emulator:"};
    for (int choice = 0; choice < 3; ++choice) {
        radios_[choice] = tagged(new QRadioButton(QString::fromLatin1(texts[choice])), ids[choice]);
        layout->addWidget(radios_[choice]);
        // The position of the button is the choice number the model knows, so the texts, ids and
        // radios_ must keep the same order. The signal is clicked, which setChecked in refresh
        // does not raise, so refreshing cannot pick again.
        connect(radios_[choice], &QRadioButton::clicked, this, [this, choice] {
            model_.pick(choice);
            refresh();
        });
    }
    history_ = tagged(new QComboBox, 1059);
    for (const std::string& entry : model_.history())
        history_->addItem(qs(entry));
    history_->setCurrentIndex(model_.selected());
    // activated comes only from a user's choice, also when the entry is the current one; the
    // setCurrentIndex above does not raise it.
    connect(history_, &QComboBox::activated, this, [this](int index) {
        model_.selectEntry(index);
        refresh();
    });
    layout->addWidget(history_);
    layout->addWidget(new QLabel(QStringLiteral("Click Next > Button to Continue")));
    addButtons(this, layout, QStringLiteral("Next >"));
    refresh();
}

// Checking one radio button clears the others, since buttons with the same parent exclude each
// other. The model's choice is used as an index without a check and must lie in 0 to 2.
void AboutConnectDialog::refresh() {
    radios_[model_.choice()]->setChecked(true);
    radios_[AboutConnectModel::RecentlyUsed]->setEnabled(model_.recentEnabled());
    history_->setEnabled(model_.listEnabled());
}

// The model takes the choice over before the dialog closes, so whoever waits for the result finds
// it complete.
void AboutConnectDialog::accept() {
    model_.accept();
    QDialog::accept();
}

SelectInterfaceDialog::SelectInterfaceDialog(SelectInterfaceModel& model, LinkFactory* links, QWidget* parent)
    : QDialog(parent), model_(model), links_(links) {
    setWindowTitle(QStringLiteral("Select Communication Interface"));
    auto* layout = new QHBoxLayout(this);
    addDevices(layout);

    auto* side = new QVBoxLayout;
    layout->addLayout(side);
    addParallelPort();
    addSerialPort();
    addEthernet();
    // USB has no parameters to show, but its empty widget keeps groups_ filled for every
    // ParameterGroup from 0 to 3, so the loops over the groups need no null check.
    groups_[GroupUsb] = new QWidget;
    for (QWidget* group : groups_) {
        side->addWidget(group);
        group->hide();
    }
    side->addStretch();
    const SideButtons buttons = addSideButtons(side);

    // Speeds and modes are loaded once, here; refresh only moves the current index. The model's
    // lists must therefore keep their contents and order while the dialog is open.
    for (const std::string& speed : model_.speeds())
        speeds_->addItem(qs(speed));
    for (const std::string& mode : model_.modes())
        modes_->addItem(qs(mode));

    connectSideButtons(buttons);
    connectFields();
    refresh();
}

void SelectInterfaceDialog::addDevices(QHBoxLayout* layout) {
    auto* devices = tagged(new QGroupBox(QStringLiteral("Available Devices")), 1040);
    auto* deviceLayout = new QVBoxLayout(devices);
    list_ = tagged(new QListWidget, 1001);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setIconSize(QSize(16, 16));
    deviceLayout->addWidget(list_);
    deviceLayout->addWidget(new QLabel(QStringLiteral("Status:")));
    // Shows the specification as the model builds it, so a user sees the effect of a parameter at
    // once; it is read-only because refresh overwrites it.
    status_ = tagged(new QLineEdit, 1034);
    status_->setReadOnly(true);
    deviceLayout->addWidget(status_);
    layout->addWidget(devices);
}

void SelectInterfaceDialog::addParallelPort() {
    auto* parallel = tagged(new QGroupBox(QStringLiteral("Parallel Port Parameters")), 1035);
    auto* grid = new QGridLayout(parallel);
    grid->addWidget(tagged(new QLabel(QStringLiteral("Port Addres:")), 1036), 0, 0);
    address_ = tagged(new QLineEdit, 1032);
    address_->setMaxLength(4);
    // The dialog lets the address be typed only on the systems that reach the port registers directly;
    // here, as on every NT-based system, the driver finds the port, and the field only shows its address.
    address_->setEnabled(false);
    grid->addWidget(address_, 0, 1);
    autoMode_ = tagged(new QCheckBox(QStringLiteral("Automatic Mode Detect")), 1033);
    grid->addWidget(autoMode_, 1, 0, 1, 2);
    modeLabel_ = tagged(new QLabel(QStringLiteral("Mode:")), 1037);
    grid->addWidget(modeLabel_, 2, 0);
    modes_ = tagged(new QComboBox, 1019);
    grid->addWidget(modes_, 2, 1);
    groups_[GroupParallel] = parallel;
}

void SelectInterfaceDialog::addSerialPort() {
    auto* serial = tagged(new QGroupBox(QStringLiteral("Serial Port Baud Rate")), 1023);
    auto* serialLayout = new QVBoxLayout(serial);
    speeds_ = tagged(new QComboBox, 1024);
    serialLayout->addWidget(speeds_);
    groups_[GroupSerial] = serial;
}

void SelectInterfaceDialog::addEthernet() {
    auto* ethernet = tagged(new QGroupBox(QStringLiteral("TCPIP Settings")), 1028);
    auto* netGrid = new QGridLayout(ethernet);
    netGrid->addWidget(tagged(new QLabel(QStringLiteral("IP Address:")), 1038), 0, 0);
    ip_ = tagged(new QLineEdit, 1025);
    netGrid->addWidget(ip_, 0, 1);
    netGrid->addWidget(tagged(new QLabel(QStringLiteral("Port:")), 1039), 1, 0);
    tcpPort_ = tagged(new QSpinBox, 1026);
    // The range must be set before the first refresh: a new spin box ends at 99 and would turn the
    // default port 2000 into 99, while 65535 is the highest TCP port.
    tcpPort_->setRange(0, 65535);
    netGrid->addWidget(tcpPort_, 1, 1);
    netGrid->addWidget(tagged(new QLabel(QStringLiteral("e.g. 192.168.1.20 or emulator.local")), 1041), 2, 0,
                       1, 2);
    groups_[GroupEthernet] = ethernet;
}

// Returns the two buttons that are needed only to connect their signals. The others become members
// because refresh shows, hides or enables them later.
SelectInterfaceDialog::SideButtons SelectInterfaceDialog::addSideButtons(QVBoxLayout* side) {
    auto* autoDetect = tagged(new QPushButton(QStringLiteral("Auto Detect")), 1021);
    autoDetect->setEnabled(false);
    advanced_ = tagged(new QPushButton(QStringLiteral("Advanced ...")), 1022);
    server_ = tagged(new QPushButton(QStringLiteral("KivServer ...")), 1030);
    auto* rescan = tagged(new QPushButton(QStringLiteral("Re-Scan Devices")), 1029);
    for (QPushButton* button : {autoDetect, advanced_, server_, rescan})
        side->addWidget(button);
    connect_ = addButtons(this, side, QStringLiteral("Connect"));
    return {autoDetect, rescan};
}

void SelectInterfaceDialog::connectSideButtons(const SideButtons& buttons) {
    connect(buttons.autoDetect, &QPushButton::clicked, this, [this] {
        ui::messageBox(this, {model_.autoDetect(), windowTitle().toStdString()});
    });
    connect(advanced_, &QPushButton::clicked, this, [this] { advanced(); });
    connect(server_, &QPushButton::clicked, this, [this] {
        model_.toggleServer();
        refresh();
    });
    connect(buttons.rescan, &QPushButton::clicked, this, [this] {
        model_.rescan();
        refresh();
    });
}

void SelectInterfaceDialog::connectFields() {
    // The model is told of a change only when a user made it, not when refresh mirrors it.
    auto onUser = [this](auto change) {
        return [this, change](auto... values) {
            // Needed above all for currentRowChanged and valueChanged, which Qt raises for changes
            // made by code too. Without it, setCurrentRow or setValue in refresh would call the
            // model and start a nested refresh.
            if (refreshing_)
                return;
            change(values...);
            refresh();
        };
    };
    // Follows the current row, not the mouse, so moving through the list with the arrow keys
    // counts as clicking an item.
    connect(list_, &QListWidget::currentRowChanged, this, onUser([this](int row) { model_.clickItem(row); }));
    // A double click acts like the Connect button and passes through the same check in accept.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept(); });
    connect(address_, &QLineEdit::textEdited, this,
            onUser([this](const QString& text) { model_.setAddress(text.toStdString()); }));
    connect(autoMode_, &QCheckBox::clicked, this, onUser([this](bool on) { model_.setAutoModeDetect(on); }));
    connect(speeds_, &QComboBox::activated, this, onUser([this](int index) { model_.selectSpeed(index); }));
    connect(modes_, &QComboBox::activated, this, onUser([this](int index) { model_.selectMode(index); }));
    connect(ip_, &QLineEdit::textEdited, this,
            onUser([this](const QString& text) { model_.setIpAddress(text.toStdString()); }));
    connect(tcpPort_, &QSpinBox::valueChanged, this, onUser([this](int port) { model_.setTcpPort(port); }));
}

// Copies the model's state into the widgets, with refreshing_ set throughout so that the signals
// this raises are not taken for user input. An early return added in between would leave the flag
// set and make the fields deaf.
void SelectInterfaceDialog::refresh() {
    refreshing_ = true;
    const int rows = static_cast<int>(model_.items().size());
    if (list_->count() != rows || (rows && list_->item(0)->text() != qs(model_.items()[0].text))) {
        list_->clear();
        for (const DeviceItem& item : model_.items()) {
            // Giving list_ as the parent appends the row and makes the list its owner, so clear
            // deletes it.
            auto* row = new QListWidgetItem(deviceImage(item.image), qs(item.text), list_);
            row->setData(Qt::UserRole, item.image);
        }
    }
    // With nothing selected the model gives -1, which leaves the list without a current row.
    list_->setCurrentRow(model_.selected());
    status_->setText(qs(model_.specification()));
    // GroupNone is -1 and matches no index, so all four groups stay hidden until an item is
    // chosen.
    for (int group = 0; group < 4; ++group)
        groups_[group]->setVisible(group == model_.group());
    autoMode_->setVisible(model_.autoModeOffered());
    autoMode_->setChecked(model_.autoModeDetect());
    modeLabel_->setVisible(model_.modeSelectionOffered());
    modes_->setVisible(model_.modeSelectionOffered());
    modes_->setCurrentIndex(model_.selectedMode());
    speeds_->setCurrentIndex(model_.selectedSpeed());
    if (address_->text() != qs(model_.address()))
        address_->setText(qs(model_.address()));
    // setText moves the cursor to the end. Writing only a differing text lets a user type in the
    // middle of an address, since this runs after every key.
    if (ip_->text() != qs(model_.ipAddress()))
        ip_->setText(qs(model_.ipAddress()));
    tcpPort_->setValue(model_.tcpPort());
    server_->setVisible(model_.serverButtonShown());
    advanced_->setVisible(model_.advancedButtonShown());
    // The button also stays enabled while nothing is selected, so that a press reaches the model's
    // connect, which can answer with a message.
    connect_->setEnabled(model_.connectEnabled() || model_.selected() < 0);
    refreshing_ = false;
}

// Edits a temporary model made from the current specification, log and history. Cancel drops it,
// so the interface model changes only after OK. The dialog is declared after the model it works on
// and is therefore destroyed before it.
void SelectInterfaceDialog::advanced() {
    AdvancedParamsModel model(model_.specification(), model_.logText(), model_.historyText(), links_);
    AdvancedParamsDialog dialog(model, this);
    if (ui::execModal(dialog) != QDialog::Accepted)
        return;
    model_.advancedAccepted(model.log(), model.history(), model.parFile());
    refresh();
}

// A message from the model means the choice cannot be used yet: it is shown and the dialog stays
// open with its fields as they were. Only without a message does the dialog end as accepted.
void SelectInterfaceDialog::accept() {
    if (auto message = model_.connect()) {
        ui::messageBox(this, {*message, windowTitle().toStdString()});
        return;
    }
    QDialog::accept();
}

AdvancedParamsDialog::AdvancedParamsDialog(AdvancedParamsModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Advanced Parameters (maintenance only)"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    grid->addWidget(new QLabel(QStringLiteral("Log:")), 0, 0);
    log_ = tagged(new QLineEdit(qs(model_.log())), 1008);
    grid->addWidget(log_, 0, 1);
    auto* logHelp = tagged(new QPushButton(QStringLiteral("?")), 1054);
    grid->addWidget(logHelp, 0, 2);
    grid->addWidget(tagged(new QLabel(QStringLiteral("Par File:")), 1057), 1, 0);
    parFile_ = tagged(new QLineEdit(qs(model_.parFile())), 1055);
    grid->addWidget(parFile_, 1, 1);
    auto* browseButton = tagged(new QPushButton(QStringLiteral("...")), 1056);
    grid->addWidget(browseButton, 1, 2);
    auto* historyLabel = tagged(new QLabel(QStringLiteral("History:")), 1051);
    grid->addWidget(historyLabel, 2, 0);
    history_ = tagged(new QLineEdit(qs(model_.history())), 1052);
    grid->addWidget(history_, 2, 1);
    auto* historyHelp = tagged(new QPushButton(QStringLiteral("?")), 1053);
    grid->addWidget(historyHelp, 2, 2);
    // The help button of the log follows the history's visibility too, while the log field itself
    // stays. A hidden history field still holds the model's text, and accept writes it back
    // unchanged.
    for (QWidget* control : std::initializer_list<QWidget*>{historyLabel, history_, historyHelp, logHelp}) {
        control->setVisible(model_.historyShown());
        control->setEnabled(model_.historyShown());
    }
    addButtons(this, layout, QStringLiteral("OK"));
    connect(logHelp, &QPushButton::clicked, this, [this] { model_.helpLog(); });
    connect(historyHelp, &QPushButton::clicked, this, [this] { model_.helpHistory(); });
    connect(browseButton, &QPushButton::clicked, this, [this] { browse(); });
}

// Lets a user choose a parameter file, starting from the name now in the field. The result goes
// only into that field; the model learns of it in accept, so cancelling the parameters also drops
// the chosen file.
void AdvancedParamsDialog::browse() {
    const QString folder = QDir::currentPath();
    QFileDialog dialog(this, QString(), parFile_->text());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // AnyFile also accepts a name that does not exist yet. With the suffix below, a typed "test"
    // comes back as "test.par".
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("par"));
    dialog.setNameFilters({QStringLiteral("Parameter files(*.par)"), QStringLiteral("All files (*)")});
    // The check for an empty list protects the call of front further down.
    const bool chosen = ui::execModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Put back after Cancel as well as OK, because the working folder belongs to the whole process
    // and relative paths are resolved against it.
    QDir::setCurrent(folder);
    if (chosen)
        parFile_->setText(dialog.selectedFiles().front());
}

// The one place where the fields reach the model; all three are stored before the dialog reports
// its result, since the caller reads them from the model right after.
void AdvancedParamsDialog::accept() {
    model_.setLog(log_->text().toStdString());
    model_.setHistory(history_->text().toStdString());
    model_.setParFile(parFile_->text().toStdString());
    QDialog::accept();
}

ProgressWindow::ProgressWindow(ConnectProgress& progress, QWidget* parent)
    : QDialog(parent), progress_(progress) {
    setWindowTitle(qs(progress_.title()));
    // Not modal, so the window does not block input to the others while a connection is under way.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < ConnectProgress::LINES; ++i) {
        lines_[i] = tagged(new QLineEdit, 1047 + i);
        lines_[i]->setReadOnly(true);
        lines_[i]->setAlignment(Qt::AlignCenter);
        layout->addWidget(lines_[i]);
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] {
        progress_.cancel();
        refresh();
        // repaint draws at once, whereas setText only schedules a paint for the event loop, which
        // may not run again soon while the connection is being made.
        lines_[1]->repaint();
    });
    refresh();
}

// Copies the progress texts again in full, so it can be called after any change; the title is read
// only when the window is built.
void ProgressWindow::refresh() {
    for (int i = 0; i < ConnectProgress::LINES; ++i)
        lines_[i]->setText(qs(progress_.line(i)));
}

} // namespace brevoc
