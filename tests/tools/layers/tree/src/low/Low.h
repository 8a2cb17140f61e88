#pragma once
// Reaches up to a room above by its folder: the one upward include the rule saw before.
#include "side/Side.h"

int low();
