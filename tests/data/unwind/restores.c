/* A leaf that keeps its values in callee-saved registers but not in the link register, so GCC's Thumb-2
   code restores them with a pop and returns with BX LR: a stop between the two is a real return sequence.
   Built for the lm3s6965evb board. */

#include <stdint.h>

extern uint32_t __stack_top;

volatile int sink;

__attribute__((noipa)) int blend(int a, int b, int c, int d) {
    int e = a * b + sink, f = b * c + sink, g = c * d + sink;
    return e * f + g * a + sink;
}

__attribute__((noipa)) int outer(int x) {
    return blend(x, x + 1, x + 2, x + 3) * 2;
}

void Reset_Handler(void) {
    sink = outer(5);
    for (;;)
        sink = sink + 1;
}

__attribute__((section(".vectors"), used)) const void* const vectors[2] = {&__stack_top,
                                                                            (const void*)Reset_Handler};
