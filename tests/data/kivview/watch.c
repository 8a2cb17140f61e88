/* Fixture for the watch window: initialised globals of every shape a watch expands (a long array, nested
   structures, pointers to structures, reals, bit fields, a wide integer) and a function with parameters
   and locals. Built by the test build. */

struct point {
    short x;
    short y;
};
struct flags {
    unsigned int ready : 1;
    unsigned int mode : 3;
    signed int delta : 5;
};
struct inner {
    struct point at;
    float scale;
};
struct node {
    int id;
    struct inner in;
    struct flags bits;
    double weight;
    struct node *next;
};

int big[200] = {[0] = 1, [3] = 33, [10] = 110, [49] = 490, [150] = -150, [199] = 1990};
struct node nodes[2] = {{1, {{1, -2}, 1.5f}, {1, 5, -3}, 0.25, &nodes[1]},
                        {2, {{3, 4}, -0.5f}, {0, 7, 15}, -8.0, 0}};
struct node *head = &nodes[0];
float ratio = 1.0000001f;
double precise = 0.1;
long long wide = -5000000000LL;
int counter = 42;

int helper(struct node *n, int k) {
    int local = n->id + k;
    return local * 2;
}

int main(void) {
    int total = helper(head, counter);
    return total + big[3] + (int)wide;
}

void _start(void) {
    main();
    for (;;) {
    }
}
