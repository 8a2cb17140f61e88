#pragma once
// The 80186 memory mapper window ("MAPPER"): a bar of the 1 MB space coloured by who serves each part
// (emulator memory blue, target memory red, both purple), the same as a list of address ranges at a
// chosen resolution, and buttons that map the selected ranges to one or the other. The block states and
// their writing are KivMapperModel's.

#include <QButtonGroup>
#include <QFrame>
#include <QListWidget>
#include <QWidget>
#include <functional>

#include "KivView/KivMapperModel.h"

namespace ui {
class WindowTimers;
}

class KivMapper : public QWidget {
public:
    static constexpr int formId = 170;
    static constexpr int idBar = 1352;
    static constexpr int idLow = 1354;
    static constexpr int idHigh = 1355;
    static constexpr int idList = 1554;
    static constexpr int idSelectAll = 1066;
    static constexpr int idMapToUser = 1082;
    static constexpr int idMapToIce = 1094;
    static constexpr int idResolution64K = 1356; // to 1364 "256"
    static constexpr int idClose = 1430;
    static constexpr unsigned refreshTimer = 1;

    explicit KivMapper(QWidget* parent = nullptr);
    ~KivMapper() override;

    KivMapperModel& model() { return model_; }
    KivGate<KivDataSrc>& dataSrcGate() { return model_.dataSrcGate(); }
    // Menu and control commands by identifier.
    void onCommand(int id);
    // Timer 1: reads the map again when the data source's attributes changed.
    void tick();
    // The bar's rectangle B in the view's coordinates.
    QRect barRect() const;
    // Where the window closes: its frame, or the view itself without one.
    std::function<void()> closeWindow;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void rebuildList();
    void setSelected(std::uint8_t state);
    void rowAction();
    // The bar's row under the point, -1 outside the bar.
    int barRow(QPoint point) const;

    KivMapperModel model_;
    QFrame* bar_;
    QListWidget* list_;
    QButtonGroup resolutions_;
    ui::WindowTimers* timers_;
};
