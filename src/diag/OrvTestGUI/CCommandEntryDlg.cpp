#include "CCommandEntryDlg.h"

#include "diag/Sondrel/WindowRect.h"
#include "diag/Sondrel/WindowRectOnScreen.h"
#include "platform/Profile.h"
#include "platform/UserBreak.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace orvtestgui {

namespace {
constexpr const char* kHistoryFilter = "History Files (*.his);;All files (*)";
constexpr const char* kRectSection = "SondrelCmd";
} // namespace

// While a line runs, the windows of the process take no input but the user's request to stop it: Escape,
// or a click on the stop button. Any other could start a second line inside the first (which waits on the
// test object's lock for ever), close the window under it, or reach the host's windows; a request to close
// a window waits until the lines are done.
class CCommandEntryDlg::LineInputGate : public QObject {
public:
    explicit LineInputGate(CCommandEntryDlg& dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
    // A window asked to close while a line ran (the user, or the host ending) is asked again once the lines
    // are done, from the event loop.
    ~LineInputGate() override {
        qApp->removeEventFilter(this);
        for (const QPointer<QObject>& target : heldCloses_) {
            if (!target)
                continue;
            // A window's close comes to its platform window or to the widget, as the request was made.
            QTimer::singleShot(0, target, [target] {
                if (auto* widget = qobject_cast<QWidget*>(target))
                    widget->close();
                else if (auto* window = qobject_cast<QWindow*>(target))
                    window->close();
            });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!dialog_.inLine_)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                dialog_.requestStop();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            // A window hands its mouse input on to its widgets, where the stop button is told apart.
            return watched->isWidgetType() && watched != dialog_.loopButton_;
        case QEvent::Close:
            heldCloses_.emplace_back(watched);
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    CCommandEntryDlg& dialog_;
    std::vector<QPointer<QObject>> heldCloses_;
};

// For as long as lines run: the gate, and the answer to the test object's question whether the user stops
// a long line, given after the window's pending events ran.
struct CCommandEntryDlg::LinesRunning {
    CCommandEntryDlg& dialog;
    LineInputGate gate{dialog};
    platform::UserBreakCheck before;

    explicit LinesRunning(CCommandEntryDlg& owner) : dialog(owner) {
        dialog.running_ = true;
        before = platform::setUserBreakCheck([&owner = dialog] {
            QApplication::processEvents();
            return owner.stopLine_;
        });
    }
    ~LinesRunning() {
        platform::setUserBreakCheck(std::move(before));
        dialog.inLine_ = false;
        dialog.running_ = false;
    }
    // Before each line: its own stop request, and input held back until it ends.
    void lineStarts() {
        dialog.stopLine_ = false;
        dialog.inLine_ = true;
    }
    void lineEnded() { dialog.inLine_ = false; }
};

void CCommandEntryDlg::requestStop() {
    stopLine_ = true;
    if (looping_)
        stopLoop_ = true;
}

CCommandEntryDlg::CCommandEntryDlg(IOrvTest* test, std::string name, CCommandEntryDlg** holder,
                                   std::string profilePath)
    : QDialog(nullptr), name_(std::move(name)), holder_(holder), profilePath_(std::move(profilePath)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    const std::string caption = name_.empty() ? "Command Entry" : name_ + " Command Entry";
    setWindowTitle(QString::fromStdString(caption));
    model_.setTest(test);
    buildControls();
    model_.loadList(listFile());
    model_.setEdit({});
    refresh();
    if (profilePath_.empty())
        return;
    if (std::optional<sondrel::WindowRect> rect =
            sondrel::readWindowRect(platform::Profile(profilePath_), kRectSection))
        sondrel::placeWindow(*this, *rect);
}

void CCommandEntryDlg::keepRect() {
    if (profilePath_.empty())
        return;
    platform::Profile profile(profilePath_);
    sondrel::writeWindowRect(profile, kRectSection, sondrel::storedRectOf(*this));
}

void CCommandEntryDlg::buildControls() {
    auto* grid = new QGridLayout(this);
    edit_ = new QLineEdit(this);
    ui::setControlId(edit_, IDC_CommandLine);
    grid->addWidget(edit_, 0, 0, 1, 2);
    list_ = new QListWidget(this);
    ui::setControlId(list_, IDC_List);
    grid->addWidget(list_, 1, 0, 1, 2);
    auto* statusRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Status:"), this);
    ui::setControlId(label, 1030);
    statusRow->addWidget(label);
    status_ = new QLineEdit(this);
    status_->setReadOnly(true);
    ui::setControlId(status_, IDC_Status);
    statusRow->addWidget(status_, 1);
    grid->addLayout(statusRow, 2, 0, 1, 2);

    auto* group = new QGroupBox(this);
    ui::setControlId(group, 1038);
    auto* buttons = new QGridLayout(group);
    auto add = [&](int id, const char* caption, int row, int column) {
        auto* button = new QPushButton(QString::fromUtf8(caption), group);
        ui::setControlId(button, id);
        buttons->addWidget(button, row, column);
        return button;
    };
    QPushButton* run = add(IDC_Execute, "Execute", 0, 0);
    run->setDefault(true);
    connect(run, &QPushButton::clicked, this, [this] { execute(); });
    connect(add(IDC_ExecuteAll, "Execute All", 0, 1), &QPushButton::clicked, this, [this] { executeAll(); });
    loopButton_ = add(IDC_AllInLoop, "All in Loop", 0, 2);
    connect(loopButton_, &QPushButton::clicked, this, [this] { allInLoop(); });
    connect(add(IDC_LoadExec, "Load&&Exec", 0, 3), &QPushButton::clicked, this, [this] { loadExec(); });
    connect(add(IDC_Load, "Load ...", 1, 0), &QPushButton::clicked, this, [this] { loadFile(); });
    connect(add(IDC_Save, "Save ...", 1, 1), &QPushButton::clicked, this, [this] { saveFile(); });
    connect(add(IDC_Delete, "Delete", 1, 2), &QPushButton::clicked, this, [this] {
        model_.deleteLine();
        refresh();
    });
    connect(add(IDC_DeleteAll, "Delete All", 1, 3), &QPushButton::clicked, this, [this] {
        model_.deleteAll();
        refresh();
    });
    connect(add(IDC_MoveUp, "Move Up", 2, 0), &QPushButton::clicked, this, [this] {
        model_.moveUp();
        refresh();
    });
    connect(add(IDC_MoveDown, "Move Down", 2, 1), &QPushButton::clicked, this, [this] {
        model_.moveDown();
        refresh();
    });
    connect(add(IDC_Duplicate, "Duplicate", 2, 2), &QPushButton::clicked, this, [this] {
        model_.duplicate();
        refresh();
    });
    stopOnError_ = new QCheckBox(QStringLiteral("Stop on Error"), group);
    stopOnError_->setChecked(true);
    ui::setControlId(stopOnError_, IDC_StopOnError);
    buttons->addWidget(stopOnError_, 2, 3);
    grid->addWidget(group, 3, 0);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    ui::setControlId(done, IDC_Done);
    connect(done, &QPushButton::clicked, this, [this] { reject(); });
    grid->addWidget(done, 3, 1, Qt::AlignRight | Qt::AlignBottom);
    grid->setRowStretch(1, 1);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_)
            return;
        model_.select(row);
        edit_->setText(QString::fromStdString(model_.edit()));
    });
    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setEdit(text.toStdString()); });
    connect(stopOnError_, &QCheckBox::toggled, this, [this](bool on) { model_.stopOnError = on; });
    edit_->installEventFilter(this);
    list_->installEventFilter(this);
}

void CCommandEntryDlg::refresh(bool focusList) {
    refreshing_ = true;
    list_->clear();
    for (const std::string& line : model_.lines())
        list_->addItem(QString::fromStdString(line));
    list_->setCurrentRow(model_.selected());
    refreshing_ = false;
    edit_->setText(QString::fromStdString(model_.edit()));
    status_->setText(QString::fromStdString(model_.status()));
    if (focusList)
        list_->setFocus();
}

void CCommandEntryDlg::execute() {
    if (running_)
        return;
    model_.setEdit(edit_->text().toStdString());
    {
        LinesRunning lines(*this);
        // The loop button stops the line, as Escape does, while the other buttons wait.
        setLoopControls(true);
        lines.lineStarts();
        model_.execute([this] {
            status_->setText(QString::fromStdString(model_.status()));
            status_->repaint();
        });
        lines.lineEnded();
        setLoopControls(false);
    }
    refresh();
}

void CCommandEntryDlg::executeAll() {
    if (!model_.test() || (running_ && !looping_))
        return;
    LinesRunning lines(*this);
    auto between = [this, &lines] {
        lines.lineEnded();
        refresh(false);
        QApplication::processEvents();
        if (looping_ && stopLoop_)
            return false;
        lines.lineStarts();
        return true;
    };
    if (looping_)
        model_.loopPass(between);
    else
        model_.executeAll(between);
    lines.lineEnded();
    refresh();
}

void CCommandEntryDlg::setLoopControls(bool looping) {
    for (int id : {IDC_Execute, IDC_ExecuteAll, IDC_Save, IDC_Load, IDC_LoadExec, IDC_Delete, IDC_DeleteAll,
                   IDC_MoveUp, IDC_MoveDown, IDC_Done})
        ui::findControl<QWidget>(this, id)->setEnabled(!looping);
    loopButton_->setText(looping ? QStringLiteral("ESC to stop") : QStringLiteral("All in Loop"));
}

void CCommandEntryDlg::allInLoop() {
    if (looping_ || running_) {
        // Pressed as "ESC to stop": during a line it stops that line too.
        if (inLine_)
            stopLine_ = true;
        stopLoop_ = true;
        return;
    }
    if (!model_.test())
        return;
    setLoopControls(true);
    model_.resetCounters();
    looping_ = true;
    stopLoop_ = false;
    while (!stopLoop_) {
        QApplication::processEvents();
        if (stopLoop_)
            break;
        LinesRunning lines(*this);
        const bool failed = model_.loopPass([this, &lines] {
            lines.lineEnded();
            refresh(false);
            QApplication::processEvents();
            if (stopLoop_)
                return false;
            lines.lineStarts();
            return true;
        });
        refresh(false);
        if (failed)
            break;
    }
    looping_ = false;
    setLoopControls(false);
    refresh();
}

bool CCommandEntryDlg::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (press || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter =
            (key == Qt::Key_Return || key == Qt::Key_Enter) && (watched == list_ || watched == edit_);
        // Enter in the edit or the list runs the line when it is released; its press must not also reach
        // the default button, or each Enter would run two lines.
        if (enter && press) {
            enterPressed_ = true;
            return true;
        }
        if (press)
            return QDialog::eventFilter(watched, event);
        if (key == Qt::Key_Escape && looping_) {
            stopLoop_ = true;
            return true;
        }
        if (enter && !looping_) {
            // Only an Enter pressed here: the one that chose a file in a file box is released after the
            // box closed, in the list, and would run a line nobody asked for.
            const bool pressedHere = std::exchange(enterPressed_, false);
            if (pressedHere)
                execute();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::string CCommandEntryDlg::chooseFile(bool save) {
    QFileDialog box(this);
    box.setOption(QFileDialog::DontUseNativeDialog);
    box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    box.setDefaultSuffix(QStringLiteral("his"));
    box.setNameFilter(QString::fromUtf8(kHistoryFilter));
    box.selectFile(QString::fromStdString(listFile()));
    // The box is modal: the dialog takes no input while it stands. Disabling the dialog would disable
    // the box too, its child, so that it could be neither used nor left.
    const int result = ui::execModal(box);
    if (result != QDialog::Accepted || box.selectedFiles().isEmpty())
        return {};
    return box.selectedFiles().front().toStdString();
}

void CCommandEntryDlg::loadExec() {
    const std::string path = chooseFile(false);
    if (path.empty())
        return;
    model_.loadAndExecute(path);
    refresh();
}

void CCommandEntryDlg::loadFile() {
    const std::string path = chooseFile(false);
    if (!path.empty())
        model_.loadList(path);
    refresh();
}

void CCommandEntryDlg::saveFile() {
    const std::string path = chooseFile(true);
    if (!path.empty() && !model_.saveList(path))
        reportUnsaved(path);
}

void CCommandEntryDlg::reportUnsaved(const std::string& path) {
    ui::messageBox(this, {"Cannot write the command list to " + path + ".", windowTitle().toStdString(),
                          platform::MessageButtons::Ok, platform::MessageIcon::Error});
}

void CCommandEntryDlg::reject() {
    closeWindow();
}

void CCommandEntryDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    closeWindow();
}

void CCommandEntryDlg::closeWindow() {
    if (looping_ || running_)
        return;
    // An unchanged list is not written back: the file keeps what loading left out.
    if (!model_.unchangedSinceLoad(listFile()) && !model_.saveList(listFile()))
        reportUnsaved(listFile());
    discard();
}

void CCommandEntryDlg::discard() {
    if (holder_ && *holder_ == this)
        *holder_ = nullptr;
    stopLoop_ = true;
    keepRect();
    hide();
    deleteLater();
}

} // namespace orvtestgui
