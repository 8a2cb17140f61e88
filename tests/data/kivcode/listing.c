/* A program whose code mixes short and long instructions, branches and calls, for the listing tests. */
#define KEEP __attribute__((noinline))

volatile int counter;
volatile unsigned table[16];
volatile short samples[64];

/* Multiplies value by 1 + 2 + ... + factor, then mixes in its upper bits: scale(8, 3) is 48 ^ 1 =
   49. */
static KEEP int scale(int value, int factor) {
    int result = 0;
    for (int i = 0; i < factor; ++i)
        result += value * (i + 1);
    return result ^ (value >> 3);
}

KEEP int mix(int a, int b) {
    unsigned acc = 0x12345678u;
    for (int i = 0; i < 16; ++i) {
        table[i] = acc + (unsigned)a * (unsigned)i;
        /* The two shifts together rotate acc left by five bits, so none are lost before b is mixed
           in. */
        acc = (acc << 5) ^ (acc >> 27) ^ (unsigned)b;
        if (acc & 0x100)
            counter += scale(a, i & 3);
    }
    return (int)(acc % 1000u) - b;
}

KEEP int classify(int code) {
    /* The mask gives 0 to 15 for negative codes too; values without a case take the default. */
    switch (code & 15) {
    case 0: return 17;
    case 1: return counter + 3;
    case 2: return scale(code, 2);
    case 3: return -code;
    case 5: return code * 1000003;
    case 7: return (int)table[code & 7];
    case 11: return mix(code, 7);
    default: return code >> 2;
    }
}

KEEP unsigned checksum(const volatile short* data, int count) {
    unsigned sum = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        sum += (unsigned short)data[i];
        /* Folds the carry back into the low half, so sum stays within 0xFFFF: 0x10000 becomes 1. */
        sum = (sum >> 16) + (sum & 0xFFFF);
        if (sum > 0x12340)
            sum -= 0x11111;
    }
    return ~sum & 0xFFFF;
}

KEEP void fill(int state) {
    for (int i = 0; i < 64; ++i) {
        state = state * 1103515245 + 12345;
        samples[i] = (short)(state >> 16);
    }
}

KEEP long long widen(int a, int b) {
    /* The cast comes before the multiplication, so the product is formed in 64 bits. */
    long long product = (long long)a * b;
    if (product > 0x7FFFFFFFLL)
        product -= 0x100000000LL;
    return product + (a < b ? a : b);
}

KEEP int search(int wanted) {
    int low = 0, high = 63;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (samples[mid] == wanted)
            return mid;
        if (samples[mid] < wanted)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

void _start(void) {
    int total = 0;
    fill(12345);
    for (int n = 0; n < 100; ++n) {
        total += mix(n, total) + scale(n, 5) + classify(n);
        /* The mask keeps count below the 64 samples; at n = 64 it is 0 and checksum returns 0. */
        total ^= (int)checksum(samples, n & 63);
        total += (int)widen(total, n) + search(n);
    }
    /* The volatile store uses total, so the compiler must still compute it. */
    counter = total;
    for (;;)
        ;
}
