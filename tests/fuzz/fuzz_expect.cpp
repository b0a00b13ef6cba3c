// fuzzExpect: a broken property ends the run loudly, in both the fuzzer and the replayer.
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.h"

void fuzzExpect(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
