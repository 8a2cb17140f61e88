/*
 * Shows a run's progress in a small window that the caller drives by direct calls: one builds it,
 * one moves the bar, one destroys it.
 */
#include "tools/Fusewright/SvfProgressDialog.h"

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QVBoxLayout>

namespace fusewright {

SvfProgressDialog::SvfProgressDialog() = default;
SvfProgressDialog::~SvfProgressDialog() = default;

void SvfProgressDialog::open(const std::string& title, void* parent) {
    // Qt allows no widget without a QApplication; bar_ then stays null and set does nothing.
    if (!QApplication::instance())
        return;
    auto* owner = static_cast<QWidget*>(parent);
    dialog_ = std::make_unique<QDialog>(owner);
    dialog_->setWindowTitle(QString::fromStdString(title));
    dialog_->setModal(false);
    if (!owner)
        dialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    bar_ = new QProgressBar(dialog_.get());
    bar_->setRange(0, 100);
    bar_->setValue(0);
    auto* layout = new QVBoxLayout(dialog_.get());
    layout->addWidget(bar_);
    dialog_->resize(360, 60);
    dialog_->show();
    // The caller may not return to an event loop during its work, so pending events are handled
    // here and the window gets painted.
    QApplication::processEvents();
}

void SvfProgressDialog::set(int percent) {
    if (!bar_)
        return;
    bar_->setValue(percent);
    QApplication::processEvents();
}

void SvfProgressDialog::close() {
    bar_ = nullptr;
    dialog_.reset();
}

} // namespace fusewright
