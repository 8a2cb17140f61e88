/*
 * Declares the function whose definition sums low() and peer() to 3.
 */
#pragma once

int side();
