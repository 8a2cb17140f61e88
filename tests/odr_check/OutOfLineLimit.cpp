// A variable defined out of line.
int limit = 1;
int* outOfLineLimit() { return &limit; }
