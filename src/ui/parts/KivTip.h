#pragma once
// The tool tip a window creates for itself: the whole window is its one tool, and the window supplies the
// text for the point under the cursor when the tip is about to show. Tips show also while the window is
// inactive.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class KivTip : public QObject {
public:
    // The text for a point of the window in global coordinates; an empty text shows no tip.
    using TextRequest = std::function<QString(const QPoint& global)>;

    KivTip() = default;
    // Registers the window as the tip's one tool; false when there is no window or no text source.
    bool create(QWidget* window, TextRequest request);
    // Widgets inside the window that ask the same source (their own tips would show first otherwise).
    void addTool(QWidget* widget);

    void setDelays(int autoPopMs, int initialMs, int reshowMs);
    int autoPopDelay() const { return autoPop_; }
    int initialDelay() const { return initial_; }
    int reshowDelay() const { return reshow_; }
    int maxTipWidth() const { return maxWidth_; }
    void activate(bool on) { active_ = on; }
    // The text the tip showed last.
    const QString& lastText() const { return lastText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    TextRequest request_;
    int autoPop_ = 32767;
    int initial_ = 200;
    int reshow_ = 200;
    int maxWidth_ = 32767;
    bool active_ = true;
    QString lastText_;
};
