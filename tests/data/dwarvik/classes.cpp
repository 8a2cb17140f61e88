// Fixture for the class conversion of the ELF/DWARF scanner: built by the test build, never committed
// compiled.

struct Base {
    int id;
    short kind;
    int value() const { return id + kind; }
};

struct Other {
    char mark;
    double weight;
};

// Other is the second base, so its members start at a non-zero offset within Derived.
class Derived : public Base, public Other {
public:
    int extra;
    unsigned int on : 1;
    // Four bits hold 0 to 15.
    unsigned int level : 4;
    static int instances;
    Derived() : extra(1), on(1), level(2) { ++instances; }
    int total() const;
    static int twice(int v) { return 2 * v; }
};

struct Deeper : Derived {
    long tail;
    enum Mode { OFF, ON } mode;
};

int Derived::instances = 0;

int Derived::total() const
{
    // The unsigned level is promoted to int, as its four bits fit, so the sum stays signed.
    return value() + extra + level + mark;
}

Deeper deep;
Derived single;

namespace {
int localCount(Deeper &d)
{
    // tail makes the sum long; returning narrows it to int.
    return d.total() + d.tail + d.mode;
}
} // namespace

int run()
{
    Deeper local;
    local.tail = 3;
    return localCount(local) + Derived::twice(single.total()) + deep.extra;
}

extern "C" void _start()
{
    run();
    for (;;) {
    }
}
