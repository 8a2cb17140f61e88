#pragma once
// The terminal windows of the GUI manager: the command windows of the targets and the other terminal
// kinds, each a terminal view with its stream buffer, its ".out" stream and, for the kinds that read
// input, its ".in" stream; a command window also gets its shell.

#include <QWidget>

struct KivViewContext;

QWidget* createTerminalView(KivViewContext& context);
