/* Fixture for the high-level-language commands: globals behind one and two pointers, a structure, a
   pointer to an incomplete type and a short chain of calls. Built by the test build. */

struct point {
    short x;
    short y;
};
struct rec {
    char tag;
    struct point pos;
    int values[3];
};
struct opaque;

int counter = 7;
int *pc = &counter;
int **pp = &pc;
struct rec item = {'a', {1, -2}, {10, 20, 30}};
struct opaque *op = 0;
void *vp = 0;
unsigned short half = 513;

int leaf(int a)
{
    int l = a * 2;
    return l + 1;
}

int middle(int b)
{
    int m = leaf(b);
    return m + 3;
}

int main(void)
{
    return middle(counter) + item.tag + **pp + half;
}

void _start(void)
{
    main();
    for (;;) {
    }
}
