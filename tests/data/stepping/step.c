/* A small Thumb program whose lines the stepping commands walk through. */
int counter;
int twice(int value);

static int add(int a, int b) {
    int sum = a + b;
    return sum;
}

int work(int n) {
    int total = 0;
    while (n > 0) {
        total = add(total, n);
        --n;
    }
    total = twice(total);
    return total;
}

int main(void) {
    counter = 1;
    counter = work(3);
    counter = counter + 1;
    for (;;)
        ;
}

void _start(void) {
    main();
}
