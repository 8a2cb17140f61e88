#pragma once
// The modeless settings dialog of the performance window: the engine's ranges with their states, the
// fields of the current range, the capture method. It hears of ranges evaluated again from the engine.

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "KivTrace/perf/KivPerfAnlDlgModel.h"
#include "KivTrace/perf/PrfAnlTarget.h"
#include "ui/CNListCtrl.h"

class KivPerfAnlFrame;
class QGroupBox;
class QVBoxLayout;

class KivPerfAnlDlg : public ui::CNDialog, public KivPerfAnlDlgHost, public PrfAnlWindow {
public:
    KivPerfAnlDlg(PrfAnl& engine, KivPerfAnlFrame& frame, const std::string& viewTitle);
    ~KivPerfAnlDlg() override;

    KivPerfAnlDlgModel& model() { return model_; }
    ui::CNListCtrl* list() const { return list_; }
    QPushButton* button(int id) const;
    QLineEdit* field(int id) const;
    QRadioButton* realTime() const { return realTime_; }
    QRadioButton* statistical() const { return statistical_; }
    QSpinBox* passes() const { return passes_; }
    // Everything shown again from the model.
    void refill();

    // KivPerfAnlDlgHost
    void redrawView() override;
    void focusName() override;
    void showAddress(const std::string& pattern, std::uint32_t address) override;
    // PrfAnlWindow: posted by the engine, handled on this window's thread.
    void postMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    void onListClick(ui::CNListCtrl* list, Qt::MouseButtons buttons, const QPoint& point) override;
    void onListDoubleClick(ui::CNListCtrl* list, Qt::MouseButtons buttons, const QPoint& point) override;
    void onListKeyDown(ui::CNListCtrl* list, int key, int repeat, Qt::KeyboardModifiers flags) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The dialog's parts, top to bottom.
    void addCurrentRange(QVBoxLayout* layout);
    void addSavedRanges(QVBoxLayout* layout);
    void addRangeList(QGroupBox* saved, QVBoxLayout* savedLayout);
    void addCaptureMethod(QVBoxLayout* layout);
    void connectControls();
    void fieldsChanged();
    void updateButtons();
    void showSelection();
    void act(void (KivPerfAnlDlgModel::*operation)());

    PrfAnl& engine_;
    KivPerfAnlFrame& frame_;
    KivPerfAnlDlgModel model_;
    ui::CNListCtrl* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
    QRadioButton* realTime_ = nullptr;
    QRadioButton* statistical_ = nullptr;
    QSpinBox* passes_ = nullptr;
    bool filling_ = false;
};
