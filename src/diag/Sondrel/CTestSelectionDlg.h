#pragma once
// Picks one of the tests a test object lists, lets its command line be edited and runs it, as often as
// wanted; the results go to the object's output stream, not to this window.

#include <QDialog>
#include <string>

class IOrvTest;
class QLineEdit;
class QListWidget;

namespace sondrel {

class CTestSelectionDlg : public QDialog {
public:
    static constexpr int IDC_Tests = 1041;
    static constexpr int IDC_CommandLine = 1042;

    // The rectangle is kept under "TestSelection" of the profile at `profilePath`; none without one.
    CTestSelectionDlg(IOrvTest* test, std::string profilePath = {}, QWidget* parent = nullptr);
    ~CTestSelectionDlg() override;

    // Lists the tests, the hidden ones (names beginning with "-") only when admitted.
    void fill(bool admitHidden);
    // Runs the command line; "!" alone lists the hidden tests instead.
    void execute();

private:
    void selectionChanged();

    IOrvTest* test_;
    std::string profilePath_;
    QListWidget* list_;
    QLineEdit* commandLine_;
};

} // namespace sondrel
