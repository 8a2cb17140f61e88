#pragma once

class Panel : public QWidget {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    void resizeTo(int w, int h);
    void redrawAll();
    static void onTimer(void* context);
    virtual void repaintSelf();
    void paintEvent(QPaintEvent* event) override;
    void keptForTheTests();
    void notYetDecided();

private:
    int width_ = 0;
    int height_ = 0;
};

extern "C" int exportedEntry();
