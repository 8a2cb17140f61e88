/* A function compiled without line information. */
__attribute__((noinline)) int plain_sum(int a, int b) {
    int sum = 0;
    for (int i = 0; i < b; ++i)
        sum += a ^ i;
    return sum;
}
