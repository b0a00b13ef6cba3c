// Generators of file pairs and hand-assembled payloads for the delta kind's tests.
#include "delta_test_data.h"

#include <string>

#include <gtest/gtest.h>

#include "compact/delta_encoder.h"
#include "compact/stream_choice.h"
#include "crc/crc32.h"
#include "format/delta_format.h"
#include "format/le_bytes.h"

namespace delta_test {

namespace {

// Xorshift generator that repeats its sequence for a given seed, so data built from it can be
// reproduced. The + 1 gives seed 0 a state of 1; a state of zero would stay zero through all three
// xor steps.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint32_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 11);
    }
};

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Copies length bytes starting at from. There is no bounds check, so from + length must not exceed
// b.size().
Bytes slice(const Bytes& b, std::size_t from, std::size_t length) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + length));
}

}  // namespace

Bytes randomBytes(std::uint32_t seed, std::size_t size) {
    Random r(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<unsigned char>(r.next());
    return out;
}

// Repeats words from a short list, which gives compressible content in contrast to randomBytes.
// The loop stops at or past size, and the final resize cuts the last word to fit.
Bytes textBytes(std::uint32_t seed, std::size_t size) {
    static const char* const words[] = {"sword ", "shield ", "dragon ", "castle ", "potion ", "the ", "of ",
                                        "level ", "quest ", "\n", "gold ", "knight "};
    Random r(seed);
    Bytes out;
    while (out.size() < size) {
        const std::string w = words[r.next() % 12];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(size);
    return out;
}

Bytes executable(std::uint32_t seed, std::size_t size, std::size_t insertAt, std::size_t shift) {
    // Instructions are drawn from the same stream for old and new; the new image gets an
    // inserted run of code and every address beyond insertAt grows by `shift`.
    Random r(seed);
    // Inserted bytes come from a second generator, so r is not advanced by the insertion and the
    // instructions after it are the same as in the unshifted image.
    Random extra(seed + 7);
    Bytes out;
    // With shift 0 nothing is inserted and no address is adjusted, which gives the old image.
    bool inserted = shift == 0;
    while (out.size() < size + shift) {
        // Checked only between instructions, so the run goes in at the first boundary at or after
        // insertAt and splits no instruction.
        if (!inserted && out.size() >= insertAt) {
            for (std::size_t i = 0; i < shift; ++i) out.push_back(static_cast<unsigned char>(extra.next() % 48));
            inserted = true;
        }
        const std::uint32_t kind = r.next() % 8;
        if (kind < 3) {
            // call/jmp/mov with an absolute address inside the image
            out.push_back(static_cast<unsigned char>(0xE8 + kind));
            std::uint32_t target = 0x400000 + r.next() % static_cast<std::uint32_t>(size);
            // With insertAt 200000 and shift 3000, a target at offset 250000 becomes 253000, while
            // one at 150000 stays as it is.
            if (shift && target - 0x400000 >= insertAt) target += static_cast<std::uint32_t>(shift);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(target >> (8 * i)));
        } else {
            const std::uint32_t n = 1 + r.next() % 6;
            // Filler stays below 48, so it can't be mistaken for the opcodes 0xE8 to 0xEA.
            for (std::uint32_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(r.next() % 48));
        }
    }
    out.resize(size + shift);
    return out;
}

namespace {

// One function before its addresses are known. pieces holds one element more than relative:
// reference j follows pieces[j], and the last piece closes the function. link relies on this both
// for its offsets and for its output.
struct Function {
    std::uint32_t identity;
    std::vector<Bytes> pieces;  // code between references
    std::vector<bool> relative;  // per reference: a call, else an address
};

// Lays the functions out in the given order and fills in their references. The first pass records
// where each identity starts, since a reference may point forward; the second writes the bytes.
// Both must count the same lengths, with 4 bytes per reference. Each identity must be below
// identities, and two builds to be compared need the same identities value, because it is the
// modulus that picks the targets.
Bytes link(const std::vector<Function>& functions, std::uint32_t identities) {
    std::vector<std::uint32_t> start(identities, 0);
    std::vector<bool> present(identities, false);
    std::uint32_t at = 0;
    for (const Function& f : functions) {
        start[f.identity] = at;
        present[f.identity] = true;
        for (const Bytes& piece : f.pieces) at += static_cast<std::uint32_t>(piece.size());
        at += 4 * static_cast<std::uint32_t>(f.relative.size());
    }
    Bytes out;
    for (const Function& f : functions) {
        for (std::size_t j = 0; j < f.relative.size(); ++j) {
            out.insert(out.end(), f.pieces[j].begin(), f.pieces[j].end());
            // The same aim in every build; the next function still there if it was removed.
            std::uint32_t target = (f.identity * 2654435761u + static_cast<std::uint32_t>(j) * 40503u) % identities;
            while (!present[target]) target = (target + 1) % identities;
            // A call stores the distance from the end of its own 4-byte field, and out.size() is
            // where that field begins. A field at 200 calling a function at 100 stores 100 - 204 =
            // -104, wrapped to 0xFFFFFF98. The other references store an absolute address, so they
            // change whenever their target moves.
            const std::uint32_t value = f.relative[j] ? start[target] - static_cast<std::uint32_t>(out.size() + 4)
                                                      : 0x400000u + start[target];
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
        out.insert(out.end(), f.pieces.back().begin(), f.pieces.back().end());
    }
    return out;
}

}  // namespace

// Builds a program and a changed version of it: 40 functions inserted, 20 removed and some pieces
// replaced. Code bytes carry over for untouched functions, but their references change as the
// layout moves. size must be above 0, since the insertion positions are taken modulo the number of
// functions.
std::pair<Bytes, Bytes> rebuiltProgram(std::uint32_t seed, std::size_t size) {
    Random r(seed);
    const auto code = [&r](std::uint32_t n) {
        Bytes b;
        for (std::uint32_t i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(0x50 + r.next() % 40));
        return b;
    };
    const auto function = [&](std::uint32_t identity) {
        Function f{identity, {}, {}};
        const std::uint32_t references = 10 + r.next() % 60;
        for (std::uint32_t j = 0; j < references; ++j) {
            f.pieces.push_back(code(3 + r.next() % 22));
            f.relative.push_back(r.next() % 10 < 6);
        }
        f.pieces.push_back(code(1 + r.next() % 16));
        return f;
    };
    std::vector<Function> functions;
    for (std::size_t total = 0; total < size;) {
        functions.push_back(function(static_cast<std::uint32_t>(functions.size())));
        for (const Bytes& piece : functions.back().pieces) total += piece.size();
        total += 4 * functions.back().relative.size();
    }
    // Reserves identities for the 40 functions that only the rebuilt program gets. With 1000
    // functions, 1000 to 1039 are absent from the old build, so a reference aimed at 1010 walks on
    // and wraps to function 0 there, but can reach the new function in the rebuilt one.
    const auto identities = static_cast<std::uint32_t>(functions.size() + 40);
    Bytes old = link(functions, identities);
    std::vector<Function> rebuilt = functions;
    for (std::uint32_t i = 0; i < 40; ++i)
        rebuilt.insert(rebuilt.begin() + r.next() % rebuilt.size(), function(static_cast<std::uint32_t>(functions.size()) + i));
    for (int i = 0; i < 20; ++i) rebuilt.erase(rebuilt.begin() + r.next() % rebuilt.size());
    // One replacement per hundred functions, none below a hundred. The new piece may differ in
    // length, which moves everything after it.
    for (std::size_t i = 0; i < rebuilt.size() / 100; ++i) {
        Function& f = rebuilt[r.next() % rebuilt.size()];
        f.pieces[r.next() % f.pieces.size()] = code(3 + r.next() % 22);
    }
    return {std::move(old), link(rebuilt, identities)};
}

std::vector<FilePair> changeKinds() {
    std::vector<FilePair> pairs;
    // Random bytes barely compress by themselves, so a small payload for pairs made from base has
    // to come from matches with the old file.
    const Bytes base = randomBytes(1, 1 << 20);
    const Bytes insert = randomBytes(2, 10000);
    pairs.push_back({"insertion in the middle", base, joined({slice(base, 0, 500000), insert, slice(base, 500000, base.size() - 500000)}), 10000 + 400});
    pairs.push_back({"deletion", base, joined({slice(base, 0, 300000), slice(base, 350000, base.size() - 350000)}), 400});
    pairs.push_back({"moved blocks, backwards and forwards", base,
                     joined({slice(base, 700000, 200000), slice(base, 0, 700000), slice(base, 900000, base.size() - 900000)}), 400});
    pairs.push_back({"blocks in reverse order", slice(base, 0, 80000),
                     joined({slice(base, 60000, 20000), slice(base, 40000, 20000), slice(base, 20000, 20000), slice(base, 0, 20000)}), 400});
    pairs.push_back({"shifted executable", executable(3, 400000), executable(3, 400000, 200000, 3000), 23000});
    pairs.push_back({"shrinks to a few bytes", base, slice(base, 123456, 3), 64});
    pairs.push_back({"shrinks to nothing", base, Bytes(), 32});
    pairs.push_back({"empty to non-empty", Bytes(), textBytes(4, 50000), 8000});
    // Replaces the 1000 bytes at 400000 with 777 random ones, so the suffix matches the old file
    // 223 bytes further back.
    pairs.push_back({"identical prefix and suffix", base,
                     joined({slice(base, 0, 400000), randomBytes(5, 777), slice(base, 401000, base.size() - 401000)}), 777 + 400});
    pairs.push_back({"random data that does not compress", randomBytes(6, 100000), randomBytes(7, 100000), 100000 + 300});
    pairs.push_back({"unchanged", slice(base, 0, 200000), slice(base, 0, 200000), 100});
    pairs.push_back({"one byte to one byte", Bytes{1}, Bytes{2}, 64});
    Bytes scattered = slice(base, 0, 300000);
    // Alters 3093 single bytes and keeps the length, so the unchanged stretches between them are
    // at most 96 bytes long.
    for (std::size_t i = 0; i < scattered.size(); i += 97) scattered[i] = static_cast<unsigned char>(scattered[i] + 3);
    pairs.push_back({"small differences every 97 bytes", slice(base, 0, 300000), scattered, 6000});
    Bytes zeros(1 << 20, 0);
    Bytes zerosChanged = zeros;
    zerosChanged[777777] = 9;
    pairs.push_back({"long zero runs", zeros, zerosChanged, 300});
    pairs.push_back({"shorter than a hash block", Bytes{1, 2, 3, 4, 5}, Bytes{3, 4, 5, 1, 2, 3}, 64});
    return pairs;
}

// Writes 7 bits per byte, lowest first, with the high bit set on all but the last byte. 300
// becomes 0xAC 0x02, and 0 still takes one byte.
void putVarint(Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<unsigned char>(value));
}

// The operation sits in the low two bits and the length above them. Widening to 64 bits first
// keeps the top bits of a large length.
void putAdd(Bytes& control, std::uint32_t length) { putVarint(control, std::uint64_t{length} << 2 | delta::kAdd); }

// The sign of distance goes into the lowest bit: 3 is written as 6, -3 as 5 and -1 as 1. Adding 1
// before negating avoids overflow for the smallest 64-bit value. op must fit in two bits, or it
// would run into the length.
void putCopy(Bytes& control, unsigned op, std::uint32_t length, std::int64_t distance) {
    putVarint(control, std::uint64_t{length} << 2 | op);
    putVarint(control, distance < 0 ? (static_cast<std::uint64_t>(-(distance + 1)) << 1) | 1
                                    : static_cast<std::uint64_t>(distance) << 1);
}

// Packs the three streams behind a header, using the codecs that the dictionary word selects
// through its top byte. crc is stored as given, not computed, so a caller can pass one that
// doesn't match. A packing failure returns empty Bytes, which differs from any success because a
// finished payload has at least the header.
Bytes assemble(const Bytes& control, const Bytes& differences, const Bytes& literals, std::uint32_t crc,
               std::uint32_t dictionary) {
    Bytes payload(delta::kHeaderSize);
    le::put32(payload.data() + delta::kCrcOffset, crc);
    le::put32(payload.data() + delta::kDictionaryOffset, dictionary);
    // The position here is the stream number used for the codec choice and the size table, so the
    // order matters.
    const Bytes* raw[] = {&control, &differences, &literals};
    for (unsigned i = 0; i < delta::kStreamCount; ++i) {
        delta::StreamWriter writer;
        std::string error;
        Bytes packed;
        // An empty stream skips the codecs and is recorded with both sizes 0.
        if (!raw[i]->empty()) {
            bool begun = false;
            if (dictionary >> 24 == delta::kCodecPerStream) {
                const unsigned codec = delta::streamCodecOf(dictionary, i);
                if (codec == delta::kStreamLzma2) {
                    if (!delta::packLzma2(*raw[i], i, dictionary & 0xFF, 1, packed)) return Bytes();
                } else if (codec == delta::kStreamStored) {
                    packed = *raw[i];
                } else {
                    begun = codec == delta::kStreamBzip2 ? writer.beginBzip2(error) : writer.beginZstd(dictionary & 0xFF, 1, 19, error);
                    if (!begun || !writer.put(raw[i]->data(), raw[i]->size()) || !writer.finish(error)) return Bytes();
                    packed = writer.packed();
                }
            } else if (dictionary >> 24 == delta::kCodecZstd)
                begun = i == delta::kDifferences && (dictionary >> 8 & 0xFF) == delta::kDifferencesBzip2
                            ? writer.beginBzip2(error)
                            : writer.beginZstd(dictionary & 0xFF, 1, 19, error);
            else
                begun = i == delta::kDifferences ? writer.beginBzip2(error) : writer.begin(dictionary, 6, error);
            // Per-stream payloads already have their packed bytes at this point; the other two
            // layouts share this finishing step.
            if (dictionary >> 24 != delta::kCodecPerStream) {
                if (!begun || !writer.put(raw[i]->data(), raw[i]->size()) || !writer.finish(error)) return Bytes();
                packed = writer.packed();
            }
        }
        // Each stream has 8 bytes in the table, packed size first and raw size second.
        // payload.data() is fetched anew each round because the insert below may reallocate.
        le::put32(payload.data() + delta::kStreamsOffset + 8 * i, static_cast<std::uint32_t>(packed.size()));
        le::put32(payload.data() + delta::kStreamsOffset + 8 * i + 4, static_cast<std::uint32_t>(raw[i]->size()));
        payload.insert(payload.end(), packed.begin(), packed.end());
    }
    return payload;
}

Bytes encode(const Bytes& from, const Bytes& to) {
    Bytes payload;
    std::string error;
    if (!delta::encodePayload(from.data(), from.size(), to.data(), to.size(), payload, error)) {
        // ADD_FAILURE marks the test as failed but doesn't return, so the caller goes on with an
        // empty payload.
        ADD_FAILURE() << "cannot encode a delta payload: " << error;
        payload.clear();
    }
    return payload;
}

// The payload turns source into fresh; own contributes only its size and checksum to the entry.
// Sizes are cut to 32 bits, so contents must stay below 4 GiB.
void addSourceDelta(package::PackageWriter& writer, const std::string& name, const Bytes& own,
                    const std::string& sourceName, const Bytes& source, const Bytes& fresh) {
    const auto size = [](const Bytes& content) { return static_cast<std::uint32_t>(content.size()); };
    const auto crc = [&](const Bytes& content) { return Crc32(content.data(), size(content)); };
    writer.addSourceDeltaEntry(name, size(own), crc(own), size(fresh), sourceName, size(source), crc(source),
                               encode(source, fresh));
}

}  // namespace delta_test
