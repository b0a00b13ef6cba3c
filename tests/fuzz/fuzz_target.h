// What every fuzz target provides and uses: the libFuzzer entry point and a check that stops
// the run on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Prints `what` and aborts when `ok` is false; libFuzzer and the replayer both report the
// abort with the input that caused it.
void fuzzExpect(bool ok, const char* what);
