#pragma once
// Message boxes a module asks for, shown later by the main thread under the target's caption.

#include "interfaces/IOrvMessageBox.h"
#include "orvemu/OrvServiceBase.h"

class KivTarget;

class OrvMessageBox : public OrvServiceBase<IOrvMessageBox> {
public:
    explicit OrvMessageBox(KivTarget* target);
    // Posts the box and answers 0 at once; the style is not used.
    int Show(const char* text, const char* buttons, int style) override;

private:
    KivTarget* target_;
};
