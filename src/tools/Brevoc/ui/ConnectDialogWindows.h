#pragma once
// The connection dialogs and the progress window over their models. Controls carry the identifiers of
// the dialogs' layout, so tests and scripts find them by number.

#include "tools/Brevoc/AboutConnectModel.h"
#include "tools/Brevoc/AdvancedParamsModel.h"
#include "tools/Brevoc/ConnectProgress.h"
#include "tools/Brevoc/SelectInterfaceModel.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace brevoc {

class AboutConnectDialog final : public QDialog {
public:
    AboutConnectDialog(AboutConnectModel& model, QWidget* parent = nullptr);
    void accept() override;

private:
    void refresh();

    AboutConnectModel& model_;
    QRadioButton* radios_[3] = {};
    QComboBox* history_ = nullptr;
};

class SelectInterfaceDialog final : public QDialog {
public:
    // `links` serves the advanced dialog's help buttons; may be null.
    SelectInterfaceDialog(SelectInterfaceModel& model, LinkFactory* links, QWidget* parent = nullptr);
    void accept() override;

private:
    // The buttons that only the connections need.
    struct SideButtons {
        QPushButton* autoDetect;
        QPushButton* rescan;
    };
    // The dialog's build, one group of controls per step, then their connections.
    void addDevices(QHBoxLayout* layout);
    void addParallelPort();
    void addSerialPort();
    void addEthernet();
    SideButtons addSideButtons(QVBoxLayout* side);
    void connectSideButtons(const SideButtons& buttons);
    void connectFields();
    void refresh();
    void advanced();

    SelectInterfaceModel& model_;
    LinkFactory* links_;
    bool refreshing_ = false;
    QListWidget* list_ = nullptr;
    QLineEdit* status_ = nullptr;
    QWidget* groups_[4] = {};
    QLineEdit* address_ = nullptr;
    QCheckBox* autoMode_ = nullptr;
    QWidget* modeLabel_ = nullptr;
    QComboBox* modes_ = nullptr;
    QComboBox* speeds_ = nullptr;
    QLineEdit* ip_ = nullptr;
    QSpinBox* tcpPort_ = nullptr;
    QPushButton* server_ = nullptr;
    QPushButton* advanced_ = nullptr;
    QPushButton* connect_ = nullptr;
};

class AdvancedParamsDialog final : public QDialog {
public:
    AdvancedParamsDialog(AdvancedParamsModel& model, QWidget* parent = nullptr);
    void accept() override;

private:
    void browse();

    AdvancedParamsModel& model_;
    QLineEdit* log_ = nullptr;
    QLineEdit* history_ = nullptr;
    QLineEdit* parFile_ = nullptr;
};

// Modeless; `refresh` shows the model's lines.
class ProgressWindow final : public QDialog {
public:
    ProgressWindow(ConnectProgress& progress, QWidget* parent = nullptr);
    void refresh();

private:
    ConnectProgress& progress_;
    QLineEdit* lines_[ConnectProgress::LINES] = {};
};

} // namespace brevoc
