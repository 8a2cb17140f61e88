#pragma once
// The profile of one 80186 target, "Wex" on the in-circuit emulator behind the serial link (SPORT_COM1
// names the simulator's terminal), with its symbol cache where the test keeps it.

#include <string>

inline std::string wex186Profile(const std::string& cache) {
    return "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" + cache + "\n" +
           "Target0.Configured=1\nTarget0.Name=Wex\nTarget0.Config=xxxWEX186S\n"
           "Target0.Active=1\nTarget0.SelectedTarget=WEX186\n"
           "Target0.SelectedEmulator=WEX186\nTarget0.SelectedInterface=Serial\n";
}
