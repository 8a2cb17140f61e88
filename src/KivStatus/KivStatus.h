#pragma once
// The status window base: the run-state picture (control 1299), the 500 ms timer, the refresh message,
// and one control per row of its model (ids 3000 + row), placed by a layout text. The model holds the
// logic; this view mirrors its rows into the controls and forwards edits, clicks and ticks.

#include <QLabel>
#include <QWidget>
#include <map>
#include <string>

#include "KivStatus/KivStatusModel.h"
#include "KivStatus/StatusLayout.h"
#include "ui/WindowTimers.h"

class StatusCEdit;
class StatusCButton;
class QPushButton;

class KivStatus : public QWidget, protected KivStatusModel::Host {
public:
    KivStatus(KivStatusModel& model, QWidget* parent);
    ~KivStatus() override;

    KivStatusModel& statusModel() { return model_; }
    // The control of the id: the picture 1299, a cell's edit, flag, button or text 3000 + row, or a form
    // control of the subclass; null when there is none.
    QWidget* control(int id) const;
    // A value cell's label (its own id is 0xFFFF, shared by every label).
    QLabel* cellLabel(std::size_t row) const;
    // The bitmap resource the picture shows.
    int pictureResource() const { return KivStatusModel::pictureResources[model_.picture()]; }

    // Creates the controls of all rows; nothing before the rows exist.
    void createCells();
    // Places them by the layout text inside the rectangle.
    void layoutCells(const std::string& layout, const StatusRect& area);
    StatusRect measureLayout(const std::string& layout) const;
    int baseUnitWidth() const;
    int baseUnitHeight() const;

    // The timer's run-state step, as timer 1 runs it every 500 ms.
    void tick() { model_.statusStep(1); }

protected:
    bool event(QEvent* event) override;
    void message(const std::string& text, const std::string& caption) override;
    void cellsChanged() override;
    void pictureChanged() override;
    void addControl(int id, QWidget* widget) { controls_[id] = widget; }

private:
    void enterExpression(std::size_t row);

    KivStatusModel& model_;
    ui::WindowTimers timers_;
    QLabel* picture_;
    std::map<int, QWidget*> controls_;
    std::map<std::size_t, QLabel*> labels_;
};
