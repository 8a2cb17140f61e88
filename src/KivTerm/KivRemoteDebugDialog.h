#pragma once
// The "Remote debugging configuration" dialog: shows where remote mode listens and asks to start
// listening ("Listen") or to end remote mode ("Disconnect").

#include <QDialog>
#include <string>

class QPushButton;

class KivRemoteDebugDialog : public QDialog {
public:
    // Read-only fields of the local end.
    static constexpr int idHostName = 1305;
    static constexpr int idIp = 1306;
    static constexpr int idPort = 1307;

    // mode 1: remote mode is active, OK disconnects; 0: OK starts listening.
    KivRemoteDebugDialog(QWidget* parent, const std::string& hostName, const std::string& ip,
                         const std::string& port, int mode);

    QPushButton* okButton() const { return ok_; }

private:
    QPushButton* ok_;
};
