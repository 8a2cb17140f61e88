#pragma once
// The "System Configuration" sheet, given to the GUI manager's window kind "SYSOPTIONS": its first page
// is "Target Selection". Beside it the kinds that configure without a window of their own: a target's
// link ("CONFIGCOMM") or the whole target ("CONFIGTARGET"), which the sheet and the View menu ask for,
// and the multi-core control dialog ("MULTICTRL").

class KivGuiManager;

void registerSystemConfigWindow(KivGuiManager& manager);
