// Beside, down by its folder, down with no folder (through the low room's folder), a system header, and
// sideways with no folder (through the peer room's folder).
#include "Side.h"
#include "Low.h"
#include "Peer.h"
#include "low/Low.h"
#include <vector>

int side() {
    return low() + peer() + static_cast<int>(std::vector<int>{}.size());
}
