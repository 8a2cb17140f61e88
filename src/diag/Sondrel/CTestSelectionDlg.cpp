/*
 * Lists what a test object offers and sends the edited command line back to that object. A list
 * row carries the test's index; choosing a row asks the object for the name again and puts it in
 * the command line, which is all that execute() reads. The test object may be null, and then the
 * list stays empty and nothing runs. With a profile path, the window's rectangle is read at
 * construction and written back at destruction.
 */
#include "diag/Sondrel/CTestSelectionDlg.h"

#include "diag/Sondrel/WindowRect.h"
#include "diag/Sondrel/WindowRectOnScreen.h"
#include "interfaces/IOrvTest.h"
#include "platform/Profile.h"
#include "ui/DialogControls.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace sondrel {

namespace {
constexpr const char* kSelectionRectSection = "TestSelection";
} // namespace

CTestSelectionDlg::CTestSelectionDlg(IOrvTest* test, std::string profilePath, QWidget* parent)
    : QDialog(parent), test_(test), profilePath_(std::move(profilePath)) {
    setWindowTitle(QStringLiteral("Test Selection"));
    auto* grid = new QGridLayout(this);
    list_ = new QListWidget(this);
    ui::setControlId(list_, IDC_Tests);
    grid->addWidget(list_, 0, 0, 1, 3);
    commandLine_ = new QLineEdit(this);
    ui::setControlId(commandLine_, IDC_CommandLine);
    grid->addWidget(commandLine_, 1, 0, 1, 3);
    auto* run = new QPushButton(QStringLiteral("Execute"), this);
    ui::setControlId(run, 1);
    run->setDefault(true);
    grid->addWidget(run, 2, 0, Qt::AlignLeft);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    ui::setControlId(done, 2);
    grid->addWidget(done, 2, 2, Qt::AlignRight);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);

    connect(run, &QPushButton::clicked, this, [this] { execute(); });
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { selectionChanged(); });
    // Refills the line first: double-clicking the row that is already current changes no row, so
    // an edited command would otherwise run in place of the test clicked.
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        selectionChanged();
        execute();
    });
    fill(false);

    if (profilePath_.empty())
        return;
    if (auto rect = readWindowRect(platform::Profile(profilePath_), kSelectionRectSection))
        placeWindow(*this, *rect);
}

CTestSelectionDlg::~CTestSelectionDlg() {
    if (profilePath_.empty())
        return;
    platform::Profile profile(profilePath_);
    writeWindowRect(profile, kSelectionRectSection, storedRectOf(*this));
}

void CTestSelectionDlg::fill(bool admitHidden) {
    list_->clear();
    if (!test_)
        return;
    const int count = test_->Count();
    for (int i = 0; i < count; ++i) {
        // Zeroed for each test, so the check of the first character reads a defined value even if
        // nothing is written to the name.
        char name[ORV_TEST_DESCR_SIZE] = {}, description[ORV_TEST_DESCR_SIZE] = {};
        if (!test_->Descr(i, name, description))
            continue;
        if (!admitHidden && name[0] == '-')
            continue;
        auto* item = new QListWidgetItem(QString::fromUtf8(description), list_);
        // Rows and test indexes part ways once a test is skipped: with test 1 hidden, test 2
        // stands in row 1 and still needs index 2.
        item->setData(Qt::UserRole, i);
    }
}

void CTestSelectionDlg::selectionChanged() {
    commandLine_->clear();
    QListWidgetItem* item = list_->currentItem();
    if (!item || !test_)
        return;
    char name[ORV_TEST_DESCR_SIZE] = {};
    if (!test_->Descr(item->data(Qt::UserRole).toInt(), name, nullptr))
        return;
    // The "-" only marks a test as hidden and is not part of its command: "-loop" is offered as
    // "loop".
    commandLine_->setText(QString::fromUtf8(name[0] == '-' ? name + 1 : name));
}

void CTestSelectionDlg::execute() {
    const std::string line = commandLine_->text().toStdString();
    // Handled before the test object is called, so "!" never reaches it as a command.
    if (line == "!") {
        fill(true);
        return;
    }
    if (test_ && !line.empty())
        test_->Execute(line.c_str());
}

} // namespace sondrel
