// Fixture for classes with virtual functions inside a namespace: in strict DWARF 2 the compiler declares
// each at unit level and completes it in another entry. Built by the test build, never committed compiled.

namespace shapes {

class Shape {
public:
    explicit Shape(int w) : width(w) {}
    virtual int area() const { return width; }
    int width;
};

class Square : public Shape {
public:
    explicit Square(int w) : Shape(w), side(w), tag(7) {}
    int area() const override { return side * side; }
    int side;
    short tag;
};

Shape plain(3);
Square square(4);

} // namespace shapes

int useShapes()
{
    return shapes::plain.area() + shapes::square.area();
}

extern "C" void _start()
{
    useShapes();
    for (;;) {
    }
}
