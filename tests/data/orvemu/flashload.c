/* A program for a board with flash between two RAM areas: code and constants in flash, initialised
   data in the RAM below it and in the RAM above it. */
const unsigned table[1500] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584};
int counter = 5;
__attribute__((section(".lowram"))) int low[4] = {11, 22, 33, 44};

int main(void) {
    return (int)table[counter] + low[1];
}

void _start(void) {
    main();
    for (;;) {
    }
}
