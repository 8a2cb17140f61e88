/* Fixture program for the ELF/DWARF scanner tests: built by the test build, never committed compiled. */
#include "util.h"

int counter = 3;
static int hidden;
const char greeting[] = "hello";

static int twice(int v)
{
    return v * 2;
}

int main(void)
{
    int total = 0;
    for (int i = 0; i < 8; i++) {
        total = accumulate(total, twice(i));
        if (total > 100)
            break;
    }
    hidden = total;
    counter += hidden + greeting[1];
    return total;
}

void _start(void)
{
    main();
    for (;;) {
    }
}
