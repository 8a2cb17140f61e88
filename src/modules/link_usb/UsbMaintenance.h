#pragma once
// The maintenance parameter file of the USB link: settings a service technician leaves beside the module
// (or names in the environment), offered at every open.

#include "interfaces/IOrvInterface.h"

#include <string>

// "<base>_PAR" from the environment, else the module's folder, the base name and ".par"; the base name
// is the module's file name up to its first ".". Empty without a module path.
std::string maintenanceFilePath(const std::string& modulePath);

// Applies the file through `object` ("@" and its name): at once when its first 2000 bytes hold
// ";-silent", else when the user answers Yes to the question that shows the current values and the
// file. Nothing without a module path or a readable file.
void offerMaintenanceFile(IOrvIParam& object, const std::string& modulePath);
