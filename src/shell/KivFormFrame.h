#pragma once
// The frames of the tool windows. KivFormFrame protects the system windows against closing, hides the
// virtual I/O window instead of closing it, marks with a coloured border which target a window belongs
// to while several targets are active, and keeps a minimum size. KivFormFrameX has no sizing border and
// no maximise box; KivBaseFrame adds nothing.

#include <QColor>
#include <cstdint>

#include "shell/KivMdiChild.h"

class KivFormFrame : public KivMdiChild {
public:
    explicit KivFormFrame(QWidget* parent = nullptr);

    // Both >= 0: both non-zero set the minimum size, a zero clears it. A negative value stands for the
    // frame's present width (height) plus the sizing frame and 2.
    void setSizeHint(int width, int height);
    // Hides the frame (the window behind it keeps running) until postFrameMessage brings it back.
    bool postHide();
    // When hidden, asks the frame to show itself again; false when it was not hidden.
    bool postFrameMessage();

    bool isHiddenFrame() const { return hidden_; }
    void setHiddenFrame(bool hidden) { hidden_ = hidden; }

    int borderWidth() const { return borderWidth_; }
    std::uint32_t borderColor() const { return borderColor_; }
    int minWidth() const { return minWidth_; }
    int minHeight() const { return minHeight_; }

    // Works the target border out again when the colours changed or it is marked to be worked out.
    void updateTargetBorder();
    // Marks the border to be worked out again on the next paint.
    void resetTargetBorder() { borderWidth_ = -1; }

    static constexpr const char* cannotCloseText =
        "This window cannot be closed.\nIt contains data valid for the entire debugging session.\n\n"
        "You can only minimize it.\n\nDo you want to minimize it now?";
    static constexpr const char* cannotCloseCaption = "Cannot close system window";
    // The command window of a target or the system log.
    static bool isSystemWindow(const std::string& title);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int borderWidth_ = -1;
    std::uint32_t borderColor_ = 0;
    int colorVersion_ = -1;
    int minWidth_ = -1;
    int minHeight_ = -1;
    bool hidden_ = false;
};

class KivFormFrameX : public KivFormFrame {
public:
    explicit KivFormFrameX(QWidget* parent = nullptr);

    // Bit 0: the frame keeps its size.
    std::uint32_t flags() const { return flags_; }
    void setFlags(std::uint32_t flags);

private:
    std::uint32_t flags_ = 0;
    QSize lockedSize_;
};

class KivBaseFrame : public KivMdiChild {
public:
    explicit KivBaseFrame(QWidget* parent = nullptr) : KivMdiChild(parent) {}
};
