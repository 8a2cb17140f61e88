// The same name as an inline variable: a second definition, which the linker folds into the first.
inline int limit = 2;
int* inlineLimit() { return &limit; }
