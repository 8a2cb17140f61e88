/* Fixture for the type and variable conversion of the ELF/DWARF scanner: built by the test build. */

typedef unsigned int word;
typedef word count_t;
typedef count_t *count_ptr;

enum colour { RED, GREEN = 5, BLUE };
enum { ANON_A = -2, ANON_B };

struct flags {
    unsigned int ready : 1;
    unsigned int mode : 3;
    /* Five signed bits hold -16 to 15. */
    signed int delta : 5;
    unsigned char small : 2;
    /* Under ABIs that keep a bit-field inside one unit of its type, mid cannot start at bit 11 and
       moves to bit 16, which pushes wide into the next word. */
    unsigned short mid : 9;
    unsigned int wide : 20;
    unsigned int after;
};

struct outer {
    char tag;
    struct {
        short x;
        short y;
    } point;
    union {
        int i;
        float f;
        unsigned char bytes[4];
    } value;
    struct outer *next;
    double ratio;
    long long big;
    enum colour hue;
    count_t counts[3][4];
    int (*callback)(int, const char *);
    struct flags bits;
};

union number {
    int i;
    double d;
    char c[3];
};

struct outer table[2];
/* The brace sets the first member, so i is 7. */
union number num = {7};
struct flags flagword;
enum colour paint = BLUE;
count_ptr where;
volatile const short level = 4;
static unsigned char cells[2][3][5];
char *names[4];
extern int empty[];
word plain;

/* With "x" as s and 0 as a the result is (0 + 120) * 3 = 360. */
static int helper(int a, const char *s)
{
    register int r = a + s[0];
    return r * 3;
}

int compute(struct outer *o, int n)
{
    int sum = 0;
    /* Kept between calls, so each call adds one more to the result. */
    static int calls;
    calls++;
    for (int k = 0; k < n; k++) {
        /* The masks keep the indices inside counts: k = 6 reads [0][2]. */
        int part = o[k].counts[k & 1][k & 3];
        sum += part + o[k].bits.mode + o[k].callback(k, "x");
    }
    cells[1][2][3] = (unsigned char)sum;
    return sum + calls + num.i + flagword.delta + paint;
}

int main(void)
{
    table[0].callback = helper;
    where = &table[0].counts[0][0];
    return compute(table, 2) + level + (names[0] != 0) + (int)plain;
}

void _start(void)
{
    main();
    for (;;) {
    }
}
