/*
 * Supplies the constant 2, which side() adds to low()'s 1.
 */
#include "Peer.h"

int peer() {
    return 2;
}
