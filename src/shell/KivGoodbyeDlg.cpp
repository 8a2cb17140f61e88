/*
 * Builds a frameless splash dialog whose title and labels depend on the template, then arms a
 * timer to close it if a delay was given.
 */
#include "shell/KivGoodbyeDlg.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

KivGoodbyeDlg::KivGoodbyeDlg(Template kind, int delayMs)
    : QDialog(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint), delayMs_(delayMs) {
    // Closing deletes the dialog, so it must be created with new and its pointer not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(kind == Hello ? "141" : "131");
    auto* layout = new QVBoxLayout(this);
    if (kind == Hello) {
        setWindowTitle("Hello...");
        layout->addWidget(new QLabel("Welcome to Krestovan!", this));
    } else {
        layout->addWidget(new QLabel("Thank you for using our products!", this));
        layout->addWidget(new QLabel("Krestovan is shutting down - please wait...", this));
    }
    // With a delay of 0 no timer is started and the dialog stays until something else closes it.
    if (delayMs_ != 0)
        QTimer::singleShot(delayMs_, this, &QWidget::close);
}
