/*
 * Both setters take their argument and keep nothing of it.
 */
#include "lib/Reporter.h"

void Reporter::setOwner(Reporter*) {}

void Reporter::setClock(long (*)()) {}
