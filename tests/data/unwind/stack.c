/* Nested calls for the call-stack tests: a leaf four calls deep under a recursion and a call through a
   pointer, and a SysTick handler that calls a leaf of its own. Built for the lm3s6965evb board. */

#include <stdint.h>

extern uint32_t __stack_top;

volatile int sink;
volatile int ticks;

typedef int (*operation)(int);

__attribute__((noipa)) int leaf(int x) {
    sink = x;
    return x * 3 + sink;
}

__attribute__((noipa)) int recurse(int n, operation op) {
    if (n == 0)
        return op(n + 7);
    int r = recurse(n - 1, op);
    sink = r;
    return r + n;
}

__attribute__((noipa)) int level2(int x) {
    int values[4] = {x, x + 1, x + 2, x + 3};
    sink = values[x & 3];
    return recurse(3, leaf) + values[1];
}

__attribute__((noipa)) int level1(int x) {
    return level2(x + 1) * 2;
}

__attribute__((noipa)) int tickLeaf(int t) {
    sink = t;
    return t + 1;
}

void SysTick_Handler(void) {
    ticks = tickLeaf(ticks);
}

__attribute__((noipa)) void spin(void) {
    for (;;)
        sink = sink + 1;
}

void Reset_Handler(void) {
    sink = level1(5);
    *(volatile uint32_t*)0xE000E014 = 2000; /* SysTick reload */
    *(volatile uint32_t*)0xE000E018 = 0;    /* current value */
    *(volatile uint32_t*)0xE000E010 = 7;    /* enable with interrupt, processor clock */
    spin();
}

__attribute__((section(".vectors"), used)) const void* const vectors[16] = {
    &__stack_top, (const void*)Reset_Handler, [15] = (const void*)SysTick_Handler,
};
