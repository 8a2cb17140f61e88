/* Functions with line information, for the breakpoints dialog's entry texts. */
extern int plain_sum(int a, int b);

volatile int total;

__attribute__((noinline)) int weigh(int value) {
    int result = value * 3;
    if (result > 100)
        result -= plain_sum(value, 7);
    total += result;
    return result;
}

void _start(void) {
    for (int i = 0; i < 10; ++i)
        weigh(i);
    for (;;)
        ;
}
