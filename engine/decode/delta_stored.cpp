// A stored stream of a delta payload (codec 2's fourth stream codec): its raw bytes as they
// are, for a payload whose streams a group compresses together with its neighbours'.
#include <cstring>
#include <new>

#include "decode/delta_streams.h"

namespace delta {

namespace {

class StoredDecoder final : public StreamDecoder {
public:
    StoredDecoder(const PackedSpan& packed, std::uint32_t rawSize) : StreamDecoder(packed, rawSize), left_(rawSize) {}

private:
    Result begin() override {
        if (packed_.size != rawLeft_) return damaged("a stored stream's packed size differs from its raw size");
        return Result::ok;
    }

    Step decode(const unsigned char* in, std::size_t inSize, std::size_t& taken, unsigned char* out, std::size_t size,
                std::size_t& produced) override {
        const std::size_t n = inSize < size ? inSize : size;
        std::memcpy(out, in, n);
        taken = produced = n;
        left_ -= static_cast<std::uint32_t>(n);
        return left_ == 0 ? Step::streamEnd : Step::ok;
    }

    std::uint32_t left_;
};

}  // namespace

StreamDecoder* newStoredDecoder(const PackedSpan& packed, std::uint32_t rawSize) {
    return new (std::nothrow) StoredDecoder(packed, rawSize);
}

}  // namespace delta
