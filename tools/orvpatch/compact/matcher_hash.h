// The delta matcher: finds where the new file's content lies in the old file (any offset,
// either direction) with a bounded hash index of the old file, and writes copies, copies with
// differences and literals to a PayloadWriter.
#pragma once

#include <atomic>
#include <cstdint>

namespace delta {

class PayloadWriter;

// False when the index cannot be allocated or the writer fails.
bool matchInto(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh, std::uint64_t newSize,
               PayloadWriter& writer, std::atomic<std::uint64_t>* progress);

}  // namespace delta
