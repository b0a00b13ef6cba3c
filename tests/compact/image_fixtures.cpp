// The generated images: headers as a linker writes them (one code section), function bodies of
// random bytes with call, jump and RIP-relative fields and absolute addresses between them.
#include "image_fixtures.h"

#include <algorithm>
#include <random>

namespace delta_test {

namespace {

constexpr std::uint32_t kHeaderBytes = 0x400;  // the section's file offset
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kImageBase = 0x400000;

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

Bytes headers(ImageFormat format, std::uint32_t imageSize) {
    Bytes h(kHeaderBytes, 0);
    if (format == ImageFormat::elf64) {
        const unsigned char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
        std::copy(std::begin(ident), std::end(ident), h.begin());
        put16(h, 16, 3);  // a shared object
        put16(h, 18, 62);
        return h;
    }
    h[0] = 'M';
    h[1] = 'Z';
    put32(h, 60, 0x80);
    put32(h, 0x80, 0x00004550);
    const bool plus = format == ImageFormat::pe32plus;
    put16(h, 0x84, plus ? 0x8664 : 0x14C);
    put16(h, 0x86, 1);
    put16(h, 0x94, plus ? 240 : 224);
    const std::size_t optional = 0x98;
    put16(h, optional, plus ? 0x20B : 0x10B);
    if (plus) {
        put32(h, optional + 24, 0x40000000);
        put32(h, optional + 28, 0x1);
    } else {
        put32(h, optional + 28, kImageBase);
    }
    put32(h, optional + 56, imageSize);
    return h;
}

struct Function {
    std::uint32_t id;
    Bytes body;  // random bytes, the fields written over them at layout
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;  // (offset in body, callee id)
};

// The image of `functions` in order: each call site's field aims at its callee's start,
// through E8, E9 or 0F 8x, and for x64 also through a RIP-relative operand, or holds its
// address; a callee not in the image leaves the random bytes.
Bytes layout(ImageFormat format, const std::vector<Function>& functions, bool fieldAtEnd) {
    std::vector<std::uint32_t> start;
    std::uint32_t at = kHeaderBytes;
    std::uint32_t maxId = 0;
    for (const Function& f : functions) maxId = std::max(maxId, f.id);
    start.assign(maxId + 1, 0xFFFFFFFFu);
    for (const Function& f : functions) {
        start[f.id] = at;
        at += static_cast<std::uint32_t>(f.body.size());
    }
    Bytes image = headers(format, at - kHeaderBytes + kSectionRva);
    for (const Function& f : functions) image.insert(image.end(), f.body.begin(), f.body.end());
    const auto addressOf = [&](std::uint32_t fileOffset) { return kImageBase + kSectionRva + fileOffset - kHeaderBytes; };
    for (const Function& f : functions)
        for (const auto& call : f.calls) {
            if (start[call.second] == 0xFFFFFFFFu) continue;
            const std::uint32_t site = start[f.id] + call.first;  // the opcode's offset
            const std::uint32_t target = start[call.second];
            switch ((call.first + call.second) % 5) {
            case 0: image[site + 1] = 0xE8; put32(image, site + 2, target - (site + 6)); break;
            case 1: image[site + 1] = 0xE9; put32(image, site + 2, target - (site + 6)); break;
            case 2: image[site] = 0x0F; image[site + 1] = 0x84; put32(image, site + 2, target - (site + 6)); break;
            case 3:
                if (format == ImageFormat::pe32) {
                    image[site + 1] = 0xB8;  // mov eax, address
                    put32(image, site + 2, addressOf(target));
                } else {
                    image[site] = 0x8D;  // lea through RIP
                    image[site + 1] = 0x05;
                    put32(image, site + 2, target - (site + 6));
                }
                break;
            default:
                if (format == ImageFormat::elf64) {
                    image[site + 1] = 0xE8;
                    put32(image, site + 2, target - (site + 6));
                } else {
                    put32(image, site + 2, addressOf(target));  // an address in data
                }
            }
        }
    if (fieldAtEnd && !functions.empty()) {
        const std::size_t site = image.size() - 5;
        image[site] = 0xE8;
        put32(image, site + 1, start[functions.front().id] - static_cast<std::uint32_t>(image.size()));
    }
    return image;
}

Function makeFunction(std::mt19937& random, std::uint32_t id, std::uint32_t functions) {
    Function f{id, Bytes(64 + static_cast<std::size_t>(random() % 400)), {}};
    for (unsigned char& b : f.body) b = static_cast<unsigned char>(random());
    for (std::uint32_t site = 0; site + 6 <= f.body.size(); site += 8 + static_cast<std::uint32_t>(random() % 24))
        f.calls.push_back({site, static_cast<std::uint32_t>(random() % functions)});
    return f;
}

}  // namespace

std::pair<Bytes, Bytes> rebuiltImage(ImageFormat format, Rebuild rebuild, std::uint32_t seed, std::size_t size) {
    std::mt19937 random(seed);  // 32-bit draws
    const auto count = static_cast<std::uint32_t>(size / 250);
    std::vector<Function> old;
    for (std::uint32_t id = 0; id < count; ++id) old.push_back(makeFunction(random, id, count));
    std::vector<Function> fresh = old;
    // Every build reorders some functions, which a map of moved ranges cannot follow.
    for (std::size_t i = 0; i + 40 < fresh.size(); i += 97) std::swap(fresh[i], fresh[i + 40]);
    switch (rebuild) {
    case Rebuild::movedTargets:
        // Every twentieth function grows or shrinks.
        for (std::size_t i = 0; i < fresh.size(); i += 20) fresh[i].body.resize(fresh[i].body.size() + static_cast<std::size_t>(random() % 64));
        break;
    case Rebuild::newTargets: {
        const auto added = count / 10;
        for (std::uint32_t k = 0; k < added; ++k) {
            const std::uint32_t id = count + k;
            const auto at = static_cast<std::ptrdiff_t>(random() % fresh.size());
            fresh.insert(fresh.begin() + at, makeFunction(random, id, count + added));
            // Old call sites now aim at it too.
            Function& caller = fresh[static_cast<std::size_t>(random() % fresh.size())];
            if (!caller.calls.empty()) caller.calls.front().second = id;
        }
        break;
    }
    case Rebuild::removedTargets:
        for (std::size_t i = 5; i < fresh.size(); i += 13) fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    case Rebuild::fieldAtSectionEnd:
        for (std::size_t i = 0; i < fresh.size(); i += 30) fresh[i].body.resize(fresh[i].body.size() + 16);
        break;
    }
    const bool atEnd = rebuild == Rebuild::fieldAtSectionEnd;
    return {layout(format, old, atEnd), layout(format, fresh, atEnd)};
}

}  // namespace delta_test
