/* A program for the host services: a function to find by address, an array and a structure to name. */
int table[4] = {1, 2, 3, 4};

struct pair {
    int first;
    int second;
} couple = {5, 6};

int twice(int x) {
    int y = x * 2;
    return y + table[1];
}

void _start(void) {
    couple.second = twice(couple.first);
    for (;;) {
    }
}
