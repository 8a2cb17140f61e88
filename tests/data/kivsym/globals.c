/* Fixture for the symbol accessors: initialised globals of every basic type, typedef chains, enumerations,
   arrays of structures, nested structures, bit fields, unions and pointers. Built by the test build. */

typedef unsigned short u16;
typedef u16 count_t;
enum colour { RED, GREEN = 5, BLUE };
struct flags {
    unsigned int ready : 1;
    unsigned int mode : 3;
    signed int delta : 5;
    unsigned int wide : 20;
};
struct point {
    short x;
    short y;
};
struct outer {
    char tag;
    struct point pos;
    int values[3];
    struct flags bits;
    double ratio;
};
union number {
    int i;
    float f;
    unsigned char c[4];
};

signed char sc = -5;
unsigned char uc = 200;
short ss = -1234;
unsigned short us = 54321;
int si = -123456;
unsigned int ui = 3000000000u;
long sl = -7;
unsigned long ul = 4000000000ul;
long long sll = -5000000000ll;
unsigned long long ull = 10000000000ull;
float fl = 1.5f;
double db = -2.25;
count_t counter = 777;
enum colour paint = BLUE;
struct outer table[2] = {{'a', {1, -2}, {10, 20, 30}, {1, 5, -3, 0xABCDE}, 0.5},
                         {'b', {3, 4}, {40, 50, 60}, {0, 7, 15, 1}, -8.0}};
union number num = {0x11223344};
struct flags flagword = {1, 2, -1, 99};
int *where = &table[1].values[2];
struct outer *first = &table[0];

int main(void)
{
    return table[0].tag + num.i + flagword.mode + *where + first->tag + counter + paint;
}

void _start(void)
{
    main();
    for (;;) {
    }
}
