// Fuzz target: the delta payload check and the delta content source on one payload. The
// input is the old size (u32, below 64 KiB), the new size (u32, below 1 MiB) and the payload.
// The source must agree with the check: it finishes with exactly newSize bytes when the check
// passes, and stops with damaged (never more than newSize bytes) when it does not; its
// self-copies read back only the chunks it produced before.
#include <cstring>
#include <vector>

#include "decode/delta_decoder.h"
#include "decode/delta_source.h"
#include "fuzz_target.h"
#include "format/le_bytes.h"
#include "format/package.h"

namespace {

class PatternOldFile : public OldFile {
public:
    explicit PatternOldFile(std::uint32_t size) : size_(size) {}
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        fuzzExpect(offset <= size_ && size <= size_ - offset, "old-file reads stay inside the old file");
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>((offset + i) * 131 >> 3);
        return true;
    }
    std::uint64_t size() const override { return size_; }
    virtual ~PatternOldFile() = default;

private:
    std::uint32_t size_;
};

// The chunks produced so far, as the pass's temporary file: self-copies read back only what
// was written.
class WrittenChunks : public WrittenFile {
public:
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        fuzzExpect(offset <= bytes.size() && size <= bytes.size() - offset, "self-copies read only written bytes");
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    }
    virtual ~WrittenChunks() = default;
    std::vector<unsigned char> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::uint32_t oldSize = le::u32(data) % 65536;
    const std::uint32_t newSize = le::u32(data + 4) % (1u << 20);
    // The payload in its own allocation, so that a sanitizer sees any read past it.
    const std::vector<unsigned char> payload(data + 8, data + size);
    const auto payloadSize = static_cast<std::uint32_t>(payload.size());
    package::MemoryBytes bytes(payload.data(), payload.size());
    const char* fault = delta::check(bytes, 0, payloadSize, oldSize, newSize);

    package::Entry entry{};
    entry.origSize = oldSize;
    entry.newSize = newSize;
    entry.kind = package::kKindDelta;
    entry.payloadSize = payloadSize;
    PatternOldFile old(oldSize);
    const auto source = delta::makeSource(entry, bytes, oldSize ? &old : nullptr);
    fuzzExpect(source != nullptr, "source allocated");
    WrittenChunks written;
    source->setWritten(&written);
    std::vector<unsigned char> chunk(65536);
    std::uint64_t total = 0;
    ContentSource::Status status = ContentSource::Status::more;
    while (status == ContentSource::Status::more) {
        std::size_t produced = 0;
        const std::size_t capacity = 1 + (total % 3 == 0 ? 65535 : total % 4099);
        status = source->next(chunk.data(), capacity, produced);
        fuzzExpect(produced <= capacity, "a chunk stays within its capacity");
        total += produced;
        fuzzExpect(total <= newSize, "never more than newSize bytes");
        written.bytes.insert(written.bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    if (fault == nullptr) {
        fuzzExpect(status == ContentSource::Status::done, "a payload that passed the check is produced");
        fuzzExpect(total == newSize, "exactly newSize bytes");
    } else {
        fuzzExpect(status == ContentSource::Status::damaged, "a payload the check refused stops as damaged");
    }
    return 0;
}
