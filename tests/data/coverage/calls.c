/* Calls a known number of times for the coverage tests: twice() twice, thrice() three times, never() not
   at all; the program ends qemu through a semihosting exit. Built for the lm3s6965evb board. */

volatile int sink;

__attribute__((noipa)) int twice(int x) {
    sink = x;
    return x * 2;
}

__attribute__((noipa)) int thrice(int x) {
    return x * 3 + sink;
}

__attribute__((noipa)) int never(int x) {
    sink = x;
    return x - 1;
}

static void finish(void) {
    register int reason __asm__("r0") = 0x18; /* exit */
    register int code __asm__("r1") = 0x20026; /* application exit */
    __asm__ volatile("bkpt 0xab" : : "r"(reason), "r"(code) : "memory");
}

void Reset_Handler(void) {
    int v = 0;
    for (int i = 0; i < 2; ++i)
        v += twice(i);
    for (int i = 0; i < 3; ++i)
        v += thrice(i);
    if (sink == 12345)
        v = never(v);
    sink = v;
    finish();
    for (;;) {
    }
}

extern int __stack_top;

__attribute__((section(".vectors"), used)) const void* const vectors[16] = {&__stack_top,
                                                                            (const void*)Reset_Handler};
