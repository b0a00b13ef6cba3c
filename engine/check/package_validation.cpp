// The validator's full depth: the format's rules with the decoder's check of each delta stream,
// and the decoding of each group's stream, which every depth needs.
#include "check/package_validation.h"

#include <memory>

#include "decode/delta_decoder.h"
#include "decode/delta_streams.h"

namespace package {

namespace {

const char* decodeGroup(ByteSource& source, std::uint64_t start, std::uint32_t packedSize, unsigned codec,
                        unsigned char* out, std::uint32_t rawSize) {
    const delta::PackedSpan span{&source, start, packedSize};
    std::unique_ptr<delta::StreamDecoder> stream(delta::newStreamDecoder(codec, span, rawSize, kGroupWindowLog));
    if (!stream) return "not enough memory to decode a delta payload";
    if (stream->read(out, rawSize) != delta::Result::ok || stream->end() != delta::Result::ok) return stream->fault();
    return nullptr;
}

}  // namespace

const char* checkStream(ByteSource& source, const Entry& entry) {
    if (!entry.isDelta()) return nullptr;
    return delta::check(source, entry.deltaStart(), entry.deltaSize(), entry.copyBound(), entry.newSize);
}

Verdict validate(ByteSource& source, Index* index, Depth depth) {
    return validateLayout(source, index, depth == Depth::whole ? &checkStream : nullptr, &decodeGroup);
}

Verdict validate(const unsigned char* image, std::size_t size, Index* index, Depth depth) {
    MemoryBytes bytes(image, size);
    return validate(bytes, index, depth);
}

}  // namespace package
