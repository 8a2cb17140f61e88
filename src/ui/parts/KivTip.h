#pragma once
// The tool tip a window creates for itself: the whole window is its one tool, and the window supplies the
// text for the point under the cursor when the tip is about to show. Tips show also while the window is
// inactive, after the tip's own delays rather than the tool kit's, and as wide as their lines (the widest
// a tip may be, 32767 pixels, is wider than any screen): a tip is broken into lines only where its text
// breaks them.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QProxyStyle>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class KivTip : public QObject {
public:
    // The text for a point of the window in global coordinates; an empty text shows no tip.
    using TextRequest = std::function<QString(const QPoint& global)>;

    KivTip();
    ~KivTip() override;
    // Registers the window as the tip's one tool; false when there is no window or no text source.
    bool create(QWidget* window, TextRequest request);
    // Widgets inside the window that ask the same source (their own tips would show first otherwise).
    void addTool(QWidget* widget);
    // A widget that shows a tip of its own, after this tip's delays rather than the tool kit's.
    void timeTool(QWidget* widget) { useTiming(widget); }

    // The time a tip stays, the time the cursor rests before the first one shows, and before the next
    // one while a tip shows; in milliseconds.
    void setDelays(int autoPopMs, int initialMs, int reshowMs);
    void activate(bool on) { active_ = on; }
    // The text the tip showed last.
    const QString& lastText() const { return lastText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tool kit asks the style of the widget under the resting cursor how long to wait before it asks
    // for a tip: the tip's tools answer with the tip's delays.
    class Timing : public QProxyStyle {
    public:
        explicit Timing(const KivTip& tip);
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* data) const override;

    private:
        const KivTip& tip_;
    };
    void useTiming(QWidget* widget);

    QPointer<QWidget> window_;
    TextRequest request_;
    std::unique_ptr<Timing> timing_;
    int autoPop_ = 32767;
    int initial_ = 200;
    int reshow_ = 200;
    bool active_ = true;
    QString lastText_;
};
