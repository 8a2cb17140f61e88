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
    // Where the frame stands when the window area has room: the rectangle it had before a narrower area
    // moved or shrank it to keep it in sight, else its normal rectangle. A placement stores this one, so
    // that a squeeze of the moment is not kept.
    QRect placedRect() const { return placedRect_.isValid() ? placedRect_ : normalRect(); }
    bool squeezed() const { return placedRect_.isValid(); }
    // Gives the frame the rectangle an area of another size leaves it, remembering where it was placed;
    // back at that place the memory ends. The user or a command placing the frame ends it too.
    void fitToArea(const QRect& rect, const QRect& placed);

    // Closes the frame at once, without asking the window, as a destroy request does.
    void destroyFrame();

    // The kind's default layout has just placed the frame (layout text of static storage).
    void laidOutBy(const char* layout) {
        layout_ = layout;
        laidOut_ = geometry();
    }
    // That layout while the frame still stands where it put it, shown normally; none once the frame was
    // moved or sized otherwise (by the user, a command or a stored placement).
    const char* standingLayout() const {
        return layout_ != nullptr && geometry() == laidOut_ && !isMinimized() && !isMaximized() ? layout_
                                                                                                : nullptr;
    }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Frames that accept a close call this first.
    void aboutToGo();
    void closeEvent(QCloseEvent* event) override;

private:
    void rememberNormal();

    QRect normalRect_;
    QRect placedRect_;
    bool fitting_ = false;
    bool gone_ = false;
    const char* layout_ = nullptr;
    QRect laidOut_;
};
