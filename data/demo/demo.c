/* The demo program: a small Cortex-M3 application to load, run, step and inspect without hardware. */

typedef struct {
    unsigned short id;
    unsigned char flags;
    int samples[4];
} Channel;

enum Mode { ModeIdle, ModeRunning, ModeStopped };

volatile unsigned int tickCount;
enum Mode mode = ModeIdle;
Channel channels[2] = {{1, 0x01, {0, 0, 0, 0}}, {2, 0x03, {1, 2, 3, 4}}};
static int history[8];
/* Needs all 32 bits of an int. */
int stopAfter = 100000;

static int average(const Channel* channel) {
    int sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += channel->samples[i];
    return sum / 4;
}

void record(Channel* channel, int value) {
    for (int i = 3; i > 0; --i)
        channel->samples[i] = channel->samples[i - 1];
    channel->samples[0] = value;
    history[tickCount % 8] = average(channel);
}

int main(void) {
    mode = ModeRunning;
    for (;;) {
        ++tickCount;
        record(&channels[tickCount & 1], (int)(tickCount * 3));
        if (tickCount == (unsigned int)stopAfter)
            mode = ModeStopped;
    }
}

void _start(void) { main(); }

/* A fault has nowhere to go in the demo: it stops where a debugger sees it. */
static void fault(void) {
    for (;;)
        ;
}

/* The top of RAM, from the linker script. */
extern char stackTop[];

/* The Cortex-M3 vector table: the initial stack pointer, the reset handler, then NMI and the faults. The
   processor reads it at address 0 on reset. */
static __attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))stackTop, _start, fault, fault, fault, fault, fault,
};
