#pragma once
// The small dialog that asks for a new group or field name; its OK keeps it open until the name is sound.

#include <QDialog>
#include <QLineEdit>
#include <optional>
#include <string>

namespace kantelle {

class NameDlg : public QDialog {
public:
    enum : int { IDD = 130, IDC_NAME = 1028, MAX_NAME = 20 };

    NameDlg(const std::string& title, QWidget* parent);
    const std::string& name() const { return name_; }

    void accept() override;

private:
    QLineEdit* edit_;
    std::string name_;
};

// Asks for a name under the title; nothing when the user cancelled.
std::optional<std::string> askName(const std::string& title, QWidget* parent);

} // namespace kantelle
