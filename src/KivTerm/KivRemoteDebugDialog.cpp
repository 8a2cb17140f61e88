/*
 * Lays out three read-only fields and two buttons and reports the choice only through the dialog
 * result; it starts or ends no connection itself.
 */
#include "KivTerm/KivRemoteDebugDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

KivRemoteDebugDialog::KivRemoteDebugDialog(QWidget* parent, const std::string& hostName,
                                           const std::string& ip, const std::string& port, int mode)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Remote debugging configuration"));
    auto* form = new QFormLayout(this);
    auto field = [&](const char* label, int id, const std::string& value) {
        auto* edit = new QLineEdit(QString::fromStdString(value), this);
        // The numeric id becomes the object name, so a field can be looked up by it, as in "1305"
        // for the host name.
        edit->setObjectName(QString::number(id));
        edit->setReadOnly(true);
        form->addRow(QString::fromLatin1(label), edit);
    };
    field("Local host name:", idHostName, hostName);
    field("Local host IP:", idIp, ip);
    field("Local port:", idPort, port);
    auto* buttons = new QDialogButtonBox(this);
    // Only mode 1 gives "Disconnect". Both texts share the accept role, so the caller must
    // remember the mode to know what acceptance means.
    ok_ = buttons->addButton(mode == 1 ? QStringLiteral("Disconnect") : QStringLiteral("Listen"),
                             QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
