#pragma once
// The common base of the program's MDI child frames: it remembers the frame's normal rectangle (the one
// a placement stores while the frame is minimised or maximised) and tells the MDI client when the frame
// goes, so that its placement is stored while it can still be read.

#include <QMdiSubWindow>
#include <QRect>

class KivMdiChild : public QMdiSubWindow {
public:
    explicit KivMdiChild(QWidget* parent = nullptr);

    // The rectangle the frame has when it is shown normally, in the MDI client's coordinates.
    QRect normalRect() const { return normalRect_.isValid() ? normalRect_ : geometry(); }

    // Closes the frame at once, without asking the window, as a destroy request does.
    void destroyFrame();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Frames that accept a close call this first.
    void aboutToGo();
    void closeEvent(QCloseEvent* event) override;

private:
    void rememberNormal();

    QRect normalRect_;
    bool gone_ = false;
};
