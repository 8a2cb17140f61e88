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
    // The program asks it; only a test's panel answers anything but the default.
    virtual int order() { return 0; }

private:
    int width_ = 0;
    int height_ = 0;
};

// Its height is the program's; the panel's height only the test asks.
class Gauge {
public:
    int height() const { return 1; }
};

extern "C" int exportedEntry();
