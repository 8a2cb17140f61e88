#pragma once
// The bus events view: the schematic of a target's events engine with real controls laid over the
// objects that take values, and link editing by dragging the mouse from one object to another.

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <map>

class CevServEngine;

class CevUI : public QWidget {
public:
    // Object controls carry this plus the object's index as their identifier.
    static constexpr int FirstControlId = 3000;

    explicit CevUI(QWidget* parent = nullptr);
    ~CevUI() override;

    // Attaches the engine (not owned; null detaches) and makes a control for every object that has one.
    void setEngine(CevServEngine* engine);
    QWidget* control(int id) const;
    // What the last drop answered: 0, or the engine's refusal bits.
    std::uint32_t lastDropResult() const { return lastDrop_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createControls();
    void destroyControls();

    CevServEngine* engine_ = nullptr;
    std::map<int, QWidget*> controls_;
    bool dragging_ = false;
    std::int32_t dragObject_ = -1;
    QPoint dragStart_;
    QPoint dragAt_;
    std::uint32_t lastDrop_ = 0;
};
