#pragma once
// The "Macro Set Customization" dialog: the macro library as rows of title, target and file, edited and
// reordered here and written back to the library only when OK finds a change.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KivTerm/MacroLib.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

class MacroLibEditDlg : public QDialog {
public:
    // Given i >= 0 the name of the i-th configured target, given -1 the current target's; null past the
    // last or when there is none.
    using TargetName = const char* (*)(int);

    static constexpr const char* allTargets = "- All targets";

    explicit MacroLibEditDlg(QWidget* parent = nullptr);

    // Set before the dialog is shown; both may be null.
    IMacroLib* library = nullptr;
    TargetName targetName = nullptr;
    // Where Browse starts; it keeps the last file chosen from one showing to the next.
    std::string browsePath;
    // Opens a macro file with the program the system associates with it ("Edit").
    std::function<void(const std::string& path)> openFile;

    // Fills the rows from the library and shows the dialog; its result.
    int run();

    struct Row {
        std::string title;
        std::string target;
        std::string file;
        std::uint32_t options = 0;
    };
    const std::vector<Row>& rows() const { return rows_; }
    int selectedRow() const { return selected_; }
    bool hasTargetColumn() const { return targetName != nullptr; }

    // The buttons' handling, also reached by their ids.
    void selectRow(int row);
    void browse();
    // Adds a row for the file typed into the File field; false when the field is empty.
    bool addTyped();
    void moveSelected(int by);
    void deleteSelected();
    void deleteAll();
    void accept() override;

private:
    void fill();
    void addRow(const std::string& file, const std::string& title);
    void showRows();
    void optionsChanged();
    void targetChanged();

    std::vector<Row> rows_;
    int selected_ = -1;
    QLineEdit* file_;
    QLineEdit* title_;
    QCheckBox* silent_;
    QCheckBox* inFolder_;
    QCheckBox* ignoreErrors_;
    QCheckBox* showAll_;
    QLabel* targetLabel_;
    QComboBox* target_;
    QTreeWidget* list_;
};
