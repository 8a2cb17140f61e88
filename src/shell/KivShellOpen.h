#pragma once
// Opening a file or a web page with the program the desktop associates with it. The opener is started
// with an argument vector (the opener program and the file or address as one argument), so a name with
// blanks or quotes reaches it unchanged.

#include <string>

class QWidget;

// A path beginning with "$$" lies in the program folder. When the file is missing and create is set, the
// user is asked whether to create it; Yes creates it empty and opens it. Failures are shown in a message
// box. True when the opener was started.
bool shellOpenFile(const std::string& path, bool create, QWidget* owner = nullptr);

// The program that opens by association ("xdg-open"); tests put a program of their own in its place.
// Returns the previous one.
std::string setShellOpenProgram(std::string program);
// The folder that "$$" stands for (the program folder unless set).
void setShellProgramFolder(std::string folder);
const std::string& shellProgramFolder();
