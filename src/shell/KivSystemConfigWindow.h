#pragma once
// The "System Configuration" sheet, given to the GUI manager's window kind "SYSOPTIONS": its first page
// is "Target Selection".

class KivGuiManager;

void registerSystemConfigWindow(KivGuiManager& manager);
