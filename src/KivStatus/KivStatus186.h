#pragma once
// The 80186 status window ("STATUS186"): the fixed form 278 with the register edits, the flag boxes, the
// run-state picture, the status lines and the PC and RUN fields. The model holds the logic; this view
// mirrors it into the controls and forwards edits, clicks and the 500 ms timer.

#include <QLabel>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KivStatus/KivStatus186Model.h"
#include "ui/WindowTimers.h"

class KivTarget;

class KivStatus186 : public QWidget, private KivStatusModel::Host {
public:
    explicit KivStatus186(QWidget* parent = nullptr);
    ~KivStatus186() override;

    KivStatus186Model& model() { return model_; }
    QWidget* control(int id) const;
    int pictureResource() const { return KivStatusModel::pictureResources[model_.picture()]; }
    void tick() { model_.statusStep(); }

    // Opens a window by name (the GUI manager's open-by-name); the shell sets it.
    std::function<void(const std::string& name)> openWindow;
    // The title of the frame, whose prefix up to its first ":" names the target of opened windows.
    std::string frameTitle() const;
    // The whole form.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cellsChanged() override;
    void pictureChanged() override;
    void open(int control);
    // Dialog units to pixels, as laid out.
    QPoint at(int x, int y) const;
    QSize extent(int width, int height) const;
    // A control at its place on the form in dialog units; `widest` is the longest text it will show
    // when that is not its own text.
    QWidget* place(int id, QWidget* widget, int x, int y, int width, int height, const char* widest = "");
    void layOut();

    struct Placed {
        QWidget* widget;
        QRect units;
        const char* widest;
    };

    KivStatus186Model model_;
    ui::WindowTimers timers_;
    std::map<int, QWidget*> controls_;
    std::vector<Placed> placed_;
    double unitX_ = 1;
    double unitY_ = 1;
};

// The window over the target, its gates connected to the target's CPU layer and run state.
KivStatus186* createStatus186(KivTarget* target);
