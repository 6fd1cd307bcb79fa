// How every fuzzer reports a broken check: on standard output (the host's own
// warnings on standard error are dropped during runs), then an abort, so that
// libFuzzer, or the replay, records the input as a crash.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace fuzzing {

// what: the check that broke; about_input: a line that tells the input apart.
[[noreturn]] inline void Report_Check_Failure(const std::string& what,
                                              const std::string& about_input) {
    fprintf(stdout, "fuzz check failed: %s\n  %s\n", what.c_str(), about_input.c_str());
    fflush(stdout);
    abort();
}

}  // namespace fuzzing
