#pragma once
// Commands that run a line through the shell behind their input (TEXEC, the plug-ins' shell) know that
// shell only as the untyped pointer KivCommandInput::getShell hands out. The shell's room stands above
// this one and installs how a line is run from the source that makes its shells, so every program that
// can hand a shell out can also run lines through it.

#include <ostream>

// Runs line through shell, writing to out; non-zero when the shell ran it.
using ShellLineRunner = int (*)(void* shell, const char* line, std::ostream* out);

// Installs runner; called once at start-up. Returns true so it can initialise a static.
bool installShellLineRunner(ShellLineRunner runner);

// What the installed runner answers; 0 when shell is null or no runner is installed.
int runShellLine(void* shell, const char* line, std::ostream* out);

// Takes the break requests pending at the shell's break source (the user pressed Break in its window):
// how many there were, 0 when shell is null or no taker is installed. A plug-in command polls it to stop.
using ShellBreakTaker = int (*)(void* shell);
bool installShellBreakTaker(ShellBreakTaker taker);
int takeShellBreakRequests(void* shell);

// Ends the runs of the shell once the line that asked for it is done (QUIT: the program is ending): the
// shell runs no further line, in a macro or typed, and takes its end for no failure. Nothing happens when
// shell is null or no ender is installed.
using ShellRunsEnder = void (*)(void* shell);
bool installShellRunsEnder(ShellRunsEnder ender);
void endShellRuns(void* shell);
