/* A helper of the module browser's program, in a folder of its own. */
int scale(int value) {
    return value * 3 + 1;
}
