// Bytes held in memory with large borrowed pieces spliced in between, so that a file made
// mostly of one big input (the package) is written out without a copy of it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Spliced {
    // `size` borrowed bytes that come just before bytes[at] (or at the end when at == size()).
    struct Insert {
        std::size_t at;
        const unsigned char* data;
        std::size_t size;
    };
    std::vector<unsigned char> bytes;
    std::vector<Insert> inserts;  // ascending `at`

    std::uint64_t size() const {
        std::uint64_t total = bytes.size();
        for (const Insert& insert : inserts) total += insert.size;
        return total;
    }

    // Calls piece(data, size) for each piece in file order.
    template <class Piece>
    void forEachPiece(Piece piece) const {
        std::size_t done = 0;
        for (const Insert& insert : inserts) {
            if (insert.at > done) piece(bytes.data() + done, insert.at - done);
            if (insert.size != 0) piece(insert.data, insert.size);
            done = insert.at;
        }
        if (bytes.size() > done) piece(bytes.data() + done, bytes.size() - done);
    }

    // Appends another spliced run after this one.
    void append(const Spliced& more) {
        const std::size_t base = bytes.size();
        bytes.insert(bytes.end(), more.bytes.begin(), more.bytes.end());
        for (const Insert& insert : more.inserts) inserts.push_back({base + insert.at, insert.data, insert.size});
    }

    std::vector<unsigned char> flatten() const {
        std::vector<unsigned char> out;
        out.reserve(static_cast<std::size_t>(size()));
        forEachPiece([&](const unsigned char* data, std::size_t length) { out.insert(out.end(), data, data + length); });
        return out;
    }
};
