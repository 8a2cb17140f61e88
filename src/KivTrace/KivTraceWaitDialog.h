#pragma once
// The wait dialog of long trace scans: makes the shared progress show a real dialog.

// Installs the dialog once for every trace window.
void installTraceWaitDialog();
