/*
 * Supplies the constant 1 that side() adds to peer()'s 2.
 */
#include "Low.h"

int low() {
    return 1;
}
