/* A library for the binder's tests: it has ProbeAdd and an old GetDllVersion, and nothing else. */
__attribute__((visibility("default"))) int ProbeAdd(int a, int b) { return a + b; }
__attribute__((visibility("default"))) int GetDllVersion(void) { return 7; }
