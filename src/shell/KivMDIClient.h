#pragma once
// The main frame's MDI client. When a child frame goes it asks the GUI manager to store the placement
// of the windows with that child's name, and it tells the main frame when another child becomes active.

#include <QMdiArea>

class KivMdiChild;

class KivMDIClient : public QMdiArea {
    Q_OBJECT
public:
    explicit KivMDIClient(QWidget* parent = nullptr);

    // Called by a child frame that is about to close or be destroyed.
    void childGoing(KivMdiChild* child);
};
