/*
 * Passes the request on to the core locator, which supplies the broker.
 */
#include "LoadOrvAPI.h"

#include "core/OrvAPILocator.h"

IOrvAPI* LoadOrvAPI() {
    return getOrvAPI();
}
