#pragma once
// A check box whose text wraps onto as many lines as the width it is given needs, so that a long sentence
// (the System Configuration sheet's "I want to activate a desired target manually ...") does not make its
// window wider than a small screen. It is a QCheckBox in every other way: its text, its state, its clicks.

#include <QCheckBox>

namespace ui {

class WrappingCheckBox : public QCheckBox {
public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    // The indicator's width and the room between it and the text.
    int textLeft() const;
    QRect textRect(int width) const;
};

} // namespace ui
