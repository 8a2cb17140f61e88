#pragma once
// "Edit register definition": the register's name, address, size, access, refresh, save and init
// policies, groups, info and bit fields, edited on a working copy in the register manager until OK
// decides what becomes of it. The dialog only shows and collects; the rules and the manager's work are the
// editor's and the attribute rules'.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <string>
#include <vector>

#include "tools/Kantelle/AttributeRules.h"
#include "tools/Kantelle/RegDefEditor.h"

class QGridLayout;
class QHBoxLayout;

namespace kantelle {

class EditRegDefDlg : public QDialog {
public:
    enum : int {
        IDD = 101,
        IDC_READWRITE = 1000,
        IDC_READONLY = 1001,
        IDC_WRITEONLY = 1002,
        IDC_VOLATILE = 1003,
        IDC_FIELD_READWRITE = 1004,
        IDC_ONDEMAND = 1005,
        IDC_FIELD_READONLY = 1006,
        IDC_NO_REFRESH = 1007,
        IDC_FIELD_WRITEONLY = 1008,
        IDC_REFRESH_MYSELF = 1009,
        IDC_GROUPS = 1010,
        IDC_GROUP_ADD = 1011,
        IDC_GROUP_REMOVE = 1012,
        IDC_AVAILABLE = 1013,
        IDC_GROUP_NEW = 1014,
        IDC_INFO = 1015,
        IDC_FIELDS = 1016,
        IDC_FIELD_NAME = 1017,
        IDC_FIELD_BITS = 1018,
        IDC_FIELD_ADD = 1019,
        IDC_SELECT = 1020,
        IDC_FIELD_INFO = 1021,
        IDC_NO_FIXED = 1022,
        IDC_FIXED0 = 1023,
        IDC_FIXED1 = 1024,
        IDC_REFRESH_GROUP = 1025,
        IDC_MEMORY = 1026,
        IDC_REFRESH_ALL = 1027,
        IDC_NAME = 1028,
        IDC_ADDRESS = 1029,
        IDC_SIZE = 1030,
        IDC_FORMAT = 1032,
        IDC_SHOW_DEF = 1033,
        IDC_NO_SAVE = 1035,
        IDC_SAVE_CURRENT = 1036,
        IDC_READ_SAVE = 1037,
        IDC_REFRESH_MEMORY = 1038,
        IDC_INITIAL_VALUE = 1039,
        IDC_FIELD_DEL = 1040,
        IDC_NO_INIT = 1041,
        IDC_RESTORE = 1042,
        IDC_INIT = 1043,
        IDC_ARRAY = 1044,
        IDC_ARRAY_COUNT = 1045,
    };

    EditRegDefDlg(IRegManager& manager, const std::vector<std::string>& memoryNames, int index,
                  QWidget* parent);

    // The register that holds the result once the user confirmed, else -1.
    int resultIndex() const { return result_; }
    const RegDefEditor& editor() const { return editor_; }

    void accept() override;
    void reject() override;

private:
    // The buttons that only the dialog's connections need after its groups of controls are built.
    struct Loose {
        QPushButton* groupNew = nullptr;
        QPushButton* fieldAdd = nullptr;
        QPushButton* select = nullptr;
        QPushButton* showDef = nullptr;
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
    };
    void build(const std::vector<std::string>& memoryNames);
    QGridLayout* addRegisterLine(const std::vector<std::string>& memoryNames);
    QHBoxLayout* addPolicies();
    QHBoxLayout* addGroupRow(Loose& loose);
    QGridLayout* addFieldGrid(Loose& loose);
    void addHiddenControls();
    QHBoxLayout* addButtons(Loose& loose);
    void connectControls(const Loose& loose);
    void load(int index);
    void showField(int n);
    void clearField();
    // Reads the radios and check boxes, applies the rules and shows what they give.
    void onClick();
    void readChoices();
    void showChoices();
    bool saveField();
    bool saveRegister();
    void fieldChosen(int row);
    void addField();
    void deleteField();
    void moveGroup(QListWidget* from, QListWidget* to, bool add);
    void newGroup();
    void selectRegister();
    void showDef();
    void updateGroupButtons();
    void message(const std::string& text, const std::string& caption);

    RegDefEditor editor_;
    Choices choices_;
    Enables enables_;
    RegisterRecord loaded_;
    std::uint32_t loadedFieldAttributes_ = 0;
    int currentField_ = -1;
    int result_ = -1;
    bool filling_ = false;

    QLineEdit* name_;
    QLineEdit* address_;
    QSpinBox* size_;
    QComboBox* memory_;
    QButtonGroup* access_;
    QCheckBox* volatile_;
    QCheckBox* onDemand_;
    QButtonGroup* refresh_;
    QCheckBox* refreshMemory_;
    QButtonGroup* save_;
    QButtonGroup* init_;
    QLineEdit* initialValue_;
    QListWidget* groups_;
    QListWidget* available_;
    QPushButton* groupAdd_;
    QPushButton* groupRemove_;
    QPlainTextEdit* info_;
    QListWidget* fields_;
    QPushButton* fieldDel_;
    QLineEdit* fieldName_;
    QLineEdit* fieldBits_;
    QButtonGroup* fieldAccess_;
    QPlainTextEdit* fieldInfo_;
    QComboBox* format_;
    QCheckBox* array_;
    QSpinBox* arrayCount_;
    QButtonGroup* fixed_;
};

} // namespace kantelle
