/*
 * Shows the status of an emulator-module target: it creates the cells from the model's table, fits
 * the view to their layout and answers the go/stop and refresh commands. createStatusOrvEmu
 * connects the model's gates and then calls setup, which must fill the model before placeCells
 * reads the layout from it. Later changes arrive through cellsChanged, which also brings the bank
 * line into step with the model's text.
 */
#include "KivStatus/KivStatusOrvEmu.h"

#include <QApplication>

#include "KivLo/KivLoCpu.h"
#include "KivManager/KivTarget.h"

namespace {

constexpr int idLayoutArea = 1445;
constexpr int idRunStatePicture = 1299;
constexpr int idBankLine = 1595;

} // namespace

KivStatusOrvEmu::KivStatusOrvEmu(QWidget* parent)
    : KivStatus(orvModel_, parent), area_(new QWidget(this)), bankLine_(new QLineEdit(this)) {
    area_->setGeometry(2 * baseUnitWidth(), 2 * baseUnitHeight() / 8, 80 * baseUnitWidth() / 4,
                       21 * baseUnitHeight() / 8);
    // The area is a sibling of the cells, so it goes to the bottom of the stacking order, where it
    // cannot cover them.
    area_->lower();
    bankLine_->setReadOnly(true);
    bankLine_->setAlignment(Qt::AlignCenter);
    bankLine_->setGeometry(40, 2, 60, 32);
    bankLine_->hide();
    addControl(idLayoutArea, area_);
    addControl(idBankLine, bankLine_);
}

KivStatusOrvEmu::~KivStatusOrvEmu() {
    // The model sits in the first base and so outlives the KivStatus part; without the detach it
    // would keep a host that is gone.
    orvModel_.setHost(nullptr);
}

int KivStatusOrvEmu::setup(KivTargetOrvEmu* target) {
    orvModel_.setup(target);
    placeCells();
    return 1;
}

void KivStatusOrvEmu::placeCells() {
    createCells();
    const std::string& layout = orvModel_.table().layout;
    const StatusRect needed = measureLayout(layout);
    const QRect area = area_->geometry();
    // Either difference may be negative: an area 160 wide whose layout needs 130 gives dx = -30
    // and shrinks to 130.
    const int dx = needed.right - area.width();
    const int dy = needed.bottom - area.height();
    area_->setGeometry(area.x(), area.y(), area.width() + dx, area.height() + dy);
    // The view, and the frame that holds it, grow by as much as the layout area.
    resize(std::max(width() + dx, area_->geometry().right() + 4),
           std::max(height() + dy, area_->geometry().bottom() + 4));
    if (QWidget* frame = parentWidget())
        frame->resize(frame->width() + dx, frame->height() + dy);
    QRect placed = area_->geometry();
    layoutCells(layout, {placed.left(), placed.top(), placed.left() + placed.width(),
                         placed.top() + placed.height()});
    // The run-state picture stands at the layout area's corner. A layout whose first cells are narrow
    // puts their labels under it, where nobody can read them: the area then moves right of the picture.
    const QRect picture = control(idRunStatePicture)->geometry();
    // isHidden() is asked because isVisible() stays false for the children until the window itself
    // is shown.
    const auto covered = [&] {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != control(idRunStatePicture) && child != area_ && child != bankLine_ &&
                !child->isHidden() && child->geometry().intersects(picture))
                return true;
        return false;
    };
    if (!covered())
        return;
    // With the picture's last column at 35, a unit width of 8 and the area at 16, the shift is 35
    // + 1 + 4 - 16 = 24, and the area starts at 40.
    const int shift = picture.right() + 1 + baseUnitWidth() / 2 - placed.left();
    placed.translate(shift, 0);
    area_->setGeometry(placed);
    resize(std::max(width() + shift, placed.right() + 4), height());
    if (QWidget* frame = parentWidget())
        frame->resize(frame->width() + shift, frame->height());
    layoutCells(layout, {placed.left(), placed.top(), placed.left() + placed.width(),
                         placed.top() + placed.height()});
}

bool KivStatusOrvEmu::onCommand(int id) {
    if (id == idRefresh) {
        orvModel_.refresh();
        return true;
    }
    if (id != idGoStop)
        return false;
    // The beep and the true result do not depend on the CPU: without a key to it the command still
    // counts as handled.
    QApplication::beep();
    if (KivKey<KivLoCpu> cpu{orvModel_.cpuGate}) {
        if (cpu->isRunning())
            cpu->stop();
        else
            cpu->go(0);
    }
    return true;
}

void KivStatusOrvEmu::cellsChanged() {
    KivStatus::cellsChanged();
    const std::string& text = orvModel_.bankText();
    if (text.empty()) {
        bankLine_->hide();
    } else {
        bankLine_->setText(QString::fromStdString(text));
        bankLine_->show();
    }
}

KivStatusOrvEmu* createStatusOrvEmu(KivTarget* target) {
    auto* view = new KivStatusOrvEmu;
    KivStatusOrvEmuModel& model = view->model();
    // Null for a target of another class: the gates to its parts are still connected, but setup
    // then builds no cells.
    auto* emulated = dynamic_cast<KivTargetOrvEmu*>(target);
    if (target != nullptr) {
        KivTargetParts& parts = target->parts();
        if (parts.loCpu != nullptr)
            model.cpuGate.connect(parts.loCpu);
        if (parts.state != nullptr)
            model.stateGate.connect(parts.state);
        if (auto* universe = dynamic_cast<CpuAddressUniverse*>(parts.addressUniverse))
            model.addrUnivGate.connect(universe);
        if (auto* eval = dynamic_cast<KivEval*>(parts.eval))
            model.evalGate.connect(eval);
        if (emulated != nullptr)
            model.targetGate.connect(emulated);
    }
    view->setup(emulated);
    return view;
}
