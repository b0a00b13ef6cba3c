// Piecewise comparison and copying of build inputs.
#include "builder/input_pair.h"

#include <algorithm>
#include <memory>

#include "classic/diff_records.h"
#include "crc/crc32.h"

namespace input_pair {

namespace {

// Both comparison buffers and the copier's buffer have this size, which is why `used_ == kPiece`
// means a full buffer.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// Puts the path before the text already in `error`, so call it only after the failing call has set
// that text. Returning false lets callers fail in one statement.
bool failWith(std::string& error, const std::string& path) {
    error = path + ": " + error;
    return false;
}

}  // namespace

// The first loop walks the old file and reads the new one beside it while they overlap; the second
// carries `newCrc` on from `common`. `result` is filled only on success.
bool compare(InputFile& oldFile, const std::string& oldPath, InputFile& newFile, const std::string& newPath,
             Comparison& result, std::string& error) {
    const std::unique_ptr<unsigned char[]> oldPiece(new unsigned char[kPiece]);
    const std::unique_ptr<unsigned char[]> newPiece(new unsigned char[kPiece]);
    const std::uint64_t oldSize = oldFile.size();
    const std::uint64_t common = std::min(oldSize, newFile.size());
    diff::RunFinder finder;
    std::uint32_t crc = 0;
    std::uint32_t newCrc = 0;
    for (std::uint64_t at = 0; at < oldSize;) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, oldSize - at));
        if (!oldFile.read(at, oldPiece.get(), length, error)) return failWith(error, oldPath);
        crc = crc32Update(crc, oldPiece.get(), length);
        if (at < common) {
            // With 3 MiB old and 1.5 MiB new, the pieces share 1 MiB, then 0.5 MiB; the third
            // reads only the old file.
            const std::size_t shared = static_cast<std::size_t>(std::min<std::uint64_t>(length, common - at));
            if (!newFile.read(at, newPiece.get(), shared, error)) return failWith(error, newPath);
            finder.feed(oldPiece.get(), newPiece.get(), shared);
            newCrc = crc32Update(newCrc, newPiece.get(), shared);
        }
        at += length;
    }
    // The new file's growth, for its CRC only: the records copy it again.
    for (std::uint64_t at = common; at < newFile.size();) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, newFile.size() - at));
        if (!newFile.read(at, newPiece.get(), length, error)) return failWith(error, newPath);
        newCrc = crc32Update(newCrc, newPiece.get(), length);
        at += length;
    }
    // The casts need both sizes to fit in 32 bits; the builder's openGameFile refuses larger files
    // first.
    result.runs = finder.finish(static_cast<std::uint32_t>(oldSize), static_cast<std::uint32_t>(newFile.size()));
    result.oldCrc = crc;
    result.newCrc = newCrc;
    return true;
}

// An empty file gives 0. After a failed read `crc` covers only the pieces before it.
bool crcOf(InputFile& file, const std::string& path, std::uint32_t& crc, std::string& error) {
    const std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece]);
    crc = 0;
    for (std::uint64_t at = 0; at < file.size();) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, file.size() - at));
        if (!file.read(at, piece.get(), length, error)) return failWith(error, path);
        crc = crc32Update(crc, piece.get(), length);
        at += length;
    }
    return true;
}

// A full buffer is written only when more bytes arrive, so the last piece waits for finish().
// These bytes stay out of `copiedCrc_`.
bool PayloadCopier::put(const unsigned char* bytes, std::size_t size, std::string& error) {
    buffer_.resize(kPiece);
    while (size > 0) {
        if (used_ == kPiece && !finish(error)) return false;
        // With 4 bytes free, an 8-byte header is split: 4 now, 4 after the write.
        const std::size_t piece = std::min(size, kPiece - used_);
        std::copy(bytes, bytes + piece, buffer_.data() + used_);
        used_ += piece;
        bytes += piece;
        size -= piece;
    }
    return true;
}

// Reads straight into the free part of the buffer, behind any header put() left there. The CRC
// runs on across calls.
bool PayloadCopier::copy(InputFile& file, const std::string& path, std::uint64_t offset, std::uint64_t length,
                         std::string& error) {
    buffer_.resize(kPiece);
    while (length > 0) {
        if (used_ == kPiece && !finish(error)) return false;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece - used_));
        if (!file.read(offset, buffer_.data() + used_, piece, error)) return failWith(error, path);
        copiedCrc_ = crc32Update(copiedCrc_, buffer_.data() + used_, piece);
        used_ += piece;
        offset += piece;
        length -= piece;
    }
    return true;
}

// put() and copy() also call this to make room, so the copier stays usable afterwards. With
// nothing buffered it succeeds without writing.
bool PayloadCopier::finish(std::string& error) {
    if (used_ > 0 && !out_.append(buffer_.data(), used_, error)) return failWith(error, outPath_);
    used_ = 0;
    return true;
}

}  // namespace input_pair
