/*
 * Declares one function and includes nothing, so includers gain no further dependency.
 */
#pragma once

int peer();
