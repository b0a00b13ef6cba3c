// Generated old and new file pairs shaped like game updates, and a delta payload assembled
// from hand-made raw streams, for the delta kind's tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "decode/content_source.h"
#include "format/package.h"
#include "format/package_writer.h"

namespace delta_test {

using Bytes = std::vector<unsigned char>;

// An old file held in memory, of which only the first `visible` bytes can be read (all of them
// unless told).
class MemoryOldFile : public OldFile {
public:
    explicit MemoryOldFile(const Bytes& content) : MemoryOldFile(content, content.size()) {}
    MemoryOldFile(const Bytes& content, std::size_t visible) : content_(content), visible_(visible) {}
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
        if (offset > visible_ || size > visible_ - offset) return false;
        if (size) std::memcpy(out, content_.data() + offset, size);
        return true;
    }
    std::uint64_t size() const override { return visible_; }
    virtual ~MemoryOldFile() = default;

private:
    const Bytes& content_;
    std::size_t visible_;
};

Bytes randomBytes(std::uint32_t seed, std::size_t size);
// Text-like bytes that compress well.
Bytes textBytes(std::uint32_t seed, std::size_t size);
// x86-like code: opcodes and 4-byte absolute addresses into the image; `shift` inserts that
// many new bytes of code at `insertAt` and moves every address past it, as a rebuild does.
Bytes executable(std::uint32_t seed, std::size_t size, std::size_t insertAt = 0, std::size_t shift = 0);

// A program of functions that call one another (relative 4-byte fields) and take one
// another's addresses (absolute ones, image base 0x400000), rebuilt with functions inserted,
// removed and changed, so that code moves by different amounts at many places and every
// reference across a move changes: the old and the new build.
std::pair<Bytes, Bytes> rebuiltProgram(std::uint32_t seed, std::size_t size);

struct FilePair {
    std::string name;
    Bytes oldContent;
    Bytes newContent;
    std::size_t largestPayload;  // what a sound matcher stays within
};
std::vector<FilePair> changeKinds();

// A payload from raw streams as given, each compressed (none when empty) by the codec the
// codec word `dictionary` names, with header fields as given; for payloads that break the
// rules.
Bytes assemble(const Bytes& control, const Bytes& differences, const Bytes& literals, std::uint32_t crc,
               std::uint32_t dictionary = 1u << 16);
void putVarint(Bytes& out, std::uint64_t value);
// Instruction words as the control stream holds them.
void putAdd(Bytes& control, std::uint32_t length);
void putCopy(Bytes& control, unsigned op, std::uint32_t length, std::int64_t distance);

// The index entry of a delta payload of `payload`'s size at offset 0, as the validator makes it
// (no stored new CRC).
inline package::Entry deltaEntry(const Bytes& payload, std::uint32_t oldSize, std::uint32_t newSize) {
    package::Entry entry{};
    entry.origSize = oldSize;
    entry.newSize = newSize;
    entry.kind = package::kKindDelta;
    entry.payloadSize = static_cast<std::uint32_t>(payload.size());
    return entry;
}

// The delta payload turning `from` into `to`, encoded as `build --compact` does; empty, with
// the test failed, when it cannot be.
Bytes encode(const Bytes& from, const Bytes& to);
// An entry of the source-delta kind: `fresh` under `name`, its copies read from the old file
// `sourceName` that holds `source`; `own` is the entry's own old file (empty: the file is new
// in the update, origSize 0).
void addSourceDelta(package::PackageWriter& writer, const std::string& name, const Bytes& own,
                    const std::string& sourceName, const Bytes& source, const Bytes& fresh);

}  // namespace delta_test
