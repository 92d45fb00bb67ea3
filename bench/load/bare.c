/* The bare program of the load benchmark: the C runtime and the system's
   own modules, nothing else. */
int main(void) { return 0; }
