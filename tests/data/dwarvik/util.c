/*
 * Adds even values to a sum, subtracts odd ones, then adds counter.
 */
#include "util.h"

struct pair {
    int a;
    short b;
};

static struct pair last;

int accumulate(int sum, int value)
{
    last.a = sum;
    last.b = (short)value;
    if (value & 1)
        sum -= value;
    else
        sum += value;
    return sum + counter;
}
