// Uses a variable without defining it, and defines the inline function's static variable once more.
extern int limit;
int* usedLimit() { return &limit; }

inline int& counter() {
    static int count = 0;
    return count;
}
int bump() { return ++counter(); }
