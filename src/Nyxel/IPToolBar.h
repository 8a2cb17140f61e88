#pragma once
// The control palette: the main frame's bar 151 ("Nyxel") filled with the panel's commands and the eight
// control kinds. A press on a kind button starts a drag of that kind instead of a click; the commands go
// to the panel view that showed the bar last.

#include "Nyxel/IPPanelView.h"

#include <QObject>
#include <QPointer>

class QToolBar;
class QAction;

class IPToolBar : public QObject {
    Q_OBJECT

public:
    static constexpr int barId = 151;

    // The palette of the bar, filled the first time it is asked for.
    static IPToolBar& of(QToolBar& bar);

    void setPanel(IPPanelView* panel);
    IPPanelView* panel() const { return panel_; }
    // The action of a command or kind button, or null.
    QAction* action(int id) const;
    // Brings the buttons' enabled and checked states in line with the panel.
    void updateStates();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit IPToolBar(QToolBar& bar);
    QToolBar& bar_;
    QPointer<IPPanelView> panel_;
};
