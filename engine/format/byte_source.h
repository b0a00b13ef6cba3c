// How the engine reads a package: bytes at an offset into the caller's buffer, so that the
// package need not be in memory; the adapter over an image in memory; and a window that
// serves small reads near each other with one read of the source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace package {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `length` bytes at `offset` into `out`; false when they cannot all be read.
    virtual bool read(std::uint64_t offset, unsigned char* out, std::size_t length) = 0;
};

// A package image in memory (the installer's resource, the tests); borrowed.
class MemoryBytes final : public ByteSource {
public:
    MemoryBytes(const unsigned char* image, std::size_t size) : image_(image), size_(image ? size : 0) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override;

private:
    const unsigned char* image_;
    std::size_t size_;
};

// Reads of a source through one buffer of kSize bytes; a read longer than that goes to the
// source directly.
class Window {
public:
    static constexpr std::size_t kSize = 32 * 1024;
    explicit Window(ByteSource& source) : source_(source) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length);
    bool u32(std::uint64_t offset, std::uint32_t& value);
    ByteSource& source() { return source_; }

private:
    ByteSource& source_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    unsigned char buffer_[kSize];
};

}  // namespace package
