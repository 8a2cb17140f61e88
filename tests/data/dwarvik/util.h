/* Shares accumulate and the counter it reads between the sources. */
int accumulate(int sum, int value);
extern int counter;
