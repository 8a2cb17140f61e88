/* A program whose sources lie in several folders, for the module browser. */
int scale(int value);
int checksum(const unsigned char* bytes, int length);

static unsigned char frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
volatile int result;

int main(void) {
    result = scale(checksum(frame, 8));
    for (;;) {
    }
}
