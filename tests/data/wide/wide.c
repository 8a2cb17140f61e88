/* Variables wider than the processor's word, for writing and reading them back through expressions. */
long long wideSigned = -1234567890123LL;
unsigned long long wideUnsigned = 0x8877665544332211ULL;
double wideReal = 1.5;
float narrowReal = 0.25f;
int narrow = -7;

int main(void) {
    for (;;)
        wideSigned += narrow;
}
