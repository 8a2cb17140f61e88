/*
 * Builds both gates from the layer name, "cpu" giving "cpu.state" and "cpu.log".
 */
#include "KivLo/KivLo.h"

KivLo::KivLo(std::string_view name)
    : stateGate_(std::string(name) + ".state"), logGate_(std::string(name) + ".log") {}

KivLo::~KivLo() = default;
