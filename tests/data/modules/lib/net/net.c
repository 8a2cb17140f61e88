/* A helper of the module browser's program, one folder further down. */
int checksum(const unsigned char* bytes, int length) {
    int sum = 0;
    for (int i = 0; i < length; ++i)
        sum += bytes[i];
    return sum;
}
