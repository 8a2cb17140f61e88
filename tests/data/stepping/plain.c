/* Code without line information: stepping passes over it. */
int twice(int value) {
    int result = value;
    result = result + value;
    return result;
}
