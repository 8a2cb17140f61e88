#pragma once
// The page that lists every parameter of a module object a user may see, one "name=value" line each,
// with the value of the chosen line in an edit field under its caption. Choosing another line applies
// the edited value, OK applies it too, and Cancel puts back what the page changed. What the page does is
// the model's; the page only carries its lines and texts to the controls and back.

#include "core/OrvObjectProperty.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;

class OrvObjectPropertyPage : public QWidget {
public:
    static constexpr const char* Title = OrvObjectProperty::DIALOG_TITLE;

    explicit OrvObjectPropertyPage(QWidget* parent = nullptr);

    // Before onCreate; the object is not owned and outlives the page.
    void setObject(IOrvObject* object);
    // Reads the object's parameters into the lines; the first line is the current one.
    void onCreate();
    // False keeps the sheet open: the object refused the edited value.
    bool onOK();
    void onCancel();

    const OrvObjectProperty& model() const { return model_; }

private:
    void toControls();
    void selectionChanged(int row);

    OrvObjectProperty model_;
    QListWidget* list_;
    QLabel* caption_;
    QLineEdit* value_;
};
