/*
 * Passes reads and writes of shared values on to the registry without the scope; with none, writes
 * return false.
 */
#include "core/OrvMultiCfg.h"

#include "core/OrvMultiApp.h"

std::int32_t OrvMultiCfg::GetValue(int, const char* pattern, std::int32_t defaultValue, int index) {
    return app_ ? app_->GetValue(pattern, defaultValue, index) : defaultValue;
}

bool OrvMultiCfg::SetValue(int, const char* name, std::int32_t value, int index) {
    return app_ ? app_->SetValue(name, value, index) : false;
}
