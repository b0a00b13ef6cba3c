// Encodes one file as a delta payload (docs/package-format.md): the matcher's instructions
// written as three compressed streams, in memory that does not grow with the file but for
// the compressed output.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <bzlib.h>
#include <lzma.h>

namespace delta {

// One stream being written, LZMA2 or bzip2; input is staged and compressed as it comes.
class StreamWriter {
public:
    enum class Codec { lzma2, bzip2 };
    StreamWriter() = default;
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    bool begin(std::uint32_t dictionary, std::uint32_t preset, std::string& error);
    // bzip2 with 200 kB blocks.
    bool beginBzip2(std::string& error);
    bool put(const unsigned char* bytes, std::size_t size) {
        raw_ += size;
        while (size > 0) {
            const std::size_t room = sizeof stage_ - staged_;
            const std::size_t piece = size < room ? size : room;
            std::copy(bytes, bytes + piece, stage_ + staged_);
            staged_ += piece;
            bytes += piece;
            size -= piece;
            if (staged_ == sizeof stage_ && !drain(false)) return false;
        }
        return true;
    }
    bool putByte(unsigned char byte) {
        ++raw_;
        stage_[staged_++] = byte;
        return staged_ < sizeof stage_ || drain(false);
    }
    bool finish(std::string& error);
    std::uint64_t rawSize() const { return raw_; }
    const std::vector<unsigned char>& packed() const { return packed_; }
    const char* fault() const { return fault_; }

private:
    bool drain(bool finishing);

    Codec codec_ = Codec::lzma2;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bz_stream bzip2_{};
    bool started_ = false;
    unsigned char stage_[65536];
    std::size_t staged_ = 0;
    std::uint64_t raw_ = 0;
    std::vector<unsigned char> packed_;
    const char* fault_ = nullptr;
};

// The instruction sink the matcher writes to, in new-file order.
class PayloadWriter {
public:
    bool begin(std::uint64_t newSize, std::string& error);
    bool add(const unsigned char* bytes, std::uint32_t length);
    bool copy(std::uint32_t source, std::uint32_t length);
    // The new bytes `fresh` made from old bytes `old` (both `length` long) at `source`.
    bool copyWithDifferences(std::uint32_t source, const unsigned char* old, const unsigned char* fresh,
                             std::uint32_t length);
    bool finish(std::uint32_t newCrc, std::vector<unsigned char>& payload, std::string& error);
    const char* fault() const {
        return control_.fault() ? control_.fault() : differences_.fault() ? differences_.fault() : literals_.fault();
    }

private:
    bool instruction(unsigned op, std::uint32_t length);
    // A copy's instruction and its source as a distance from where the last copy ended.
    bool copyHead(unsigned op, std::uint32_t source, std::uint32_t length);
    bool varint(std::uint64_t value);

    StreamWriter control_;
    StreamWriter differences_;
    StreamWriter literals_;
    std::int64_t oldCursor_ = 0;
    std::uint32_t dictionary_ = 0;
};

// The delta payload that turns `old` (may be empty) into `fresh`. `progress`, when given,
// grows by the new-file bytes matched so far.
bool encodePayload(const unsigned char* old, std::uint64_t oldSize, const unsigned char* fresh,
                   std::uint64_t newSize, std::vector<unsigned char>& payload, std::string& error,
                   std::atomic<std::uint64_t>* progress = nullptr);

}  // namespace delta
