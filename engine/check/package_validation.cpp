// The validator's full depth: the format's rules with the decoder's check of each delta stream.
#include "check/package_validation.h"

#include "decode/delta_decoder.h"

namespace package {

const char* checkStream(ByteSource& source, const Entry& entry) {
    if (!entry.isDelta()) return nullptr;
    return delta::check(source, entry.deltaStart(), entry.deltaSize(), entry.copyBound(), entry.newSize);
}

Verdict validate(ByteSource& source, Index* index, Depth depth) {
    return validateLayout(source, index, depth == Depth::whole ? &checkStream : nullptr);
}

Verdict validate(const unsigned char* image, std::size_t size, Index* index, Depth depth) {
    MemoryBytes bytes(image, size);
    return validate(bytes, index, depth);
}

}  // namespace package
