#pragma once
// The progress window of a programming run: a modeless dialog with a bar from 0 to 100 and the run's
// title; without a parent window it stays above all others.

#include "tools/Fusewright/SvfPlayer.h"

#include <memory>

class QDialog;
class QProgressBar;

namespace fusewright {

class SvfProgressDialog final : public SvfProgress {
public:
    SvfProgressDialog();
    ~SvfProgressDialog() override;
    void open(const std::string& title, void* parent) override;
    void set(int percent) override;
    void close() override;
    // The dialog while it is open, else null (for tests).
    QDialog* dialog() const { return dialog_.get(); }
    QProgressBar* bar() const { return bar_; }

private:
    std::unique_ptr<QDialog> dialog_;
    QProgressBar* bar_ = nullptr;
};

} // namespace fusewright
