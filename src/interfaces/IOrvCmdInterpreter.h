#pragma once
// The independent command interpreter that runs initialisation scripts and command texts for the INIT
// command: the six common operations, then its own in this slot order.

#include "interfaces/IOrvInterface.h"

class IOrvCmdInterpreter : public IOrvInterface {
public:
    // 7: links the named service (null unlinks); false for a name the interpreter does not take.
    virtual bool Link(const char* name, IOrvInterface* object) = 0;
    virtual const char* ErrorText() = 0; // 8: why the last check or run failed
    // 9 to 12: text is empty for files; output is a terminal. True when it succeeded.
    virtual bool CheckFile(const char* file, const char* text, IOrvInterface* output) = 0;
    virtual bool RunFile(const char* file, const char* text, IOrvInterface* output) = 0;
    virtual bool CheckText(const char* text, IOrvInterface* output) = 0;
    virtual bool RunText(const char* text, IOrvInterface* output) = 0;
    // 13: "label:number," items of the file's labels, those of one qualifier when one is given.
    virtual const char* LabelList(const char* file, const char* qualifier) = 0;

protected:
    ~IOrvCmdInterpreter() = default;
};
