// PackageScan: the sum, then the delta streams, one bounded piece per call.
#include "check/package_scan.h"

#include <new>

#include "crc/crc32.h"

void PackageScan::reset(bool hasCrc, std::uint32_t crc) {
    sumDue_ = hasCrc;
    expected_ = crc;
    crc_ = 0;
    summed_ = 0;
    stream_ = 0;
    decoding_ = false;
    fault_ = nullptr;
    faultOffset_ = 0;
}

PackageScan::State PackageScan::fail(State state, const char* why, std::uint64_t offset) {
    fault_ = why;
    faultOffset_ = offset;
    return state;
}

PackageScan::State PackageScan::next(package::ByteSource& bytes, const package::Index& index, std::size_t piece,
                                     std::uint64_t& spent) {
    if (sumDue_) {
        try {
            chunk_.resize(piece);
        } catch (const std::bad_alloc&) {
            return fail(State::noMemory, "not enough memory to sum the package", 0);
        }
        const std::uint64_t size = bytes.size();
        const std::size_t length = size - summed_ < piece ? static_cast<std::size_t>(size - summed_) : piece;
        if (!bytes.read(summed_, chunk_.data(), length)) return fail(State::failed, "the package cannot be read", summed_);
        crc_ = crc32Update(crc_, chunk_.data(), length);
        summed_ += length;
        spent += length;
        if (summed_ < size) return State::running;
        sumDue_ = false;
        std::vector<unsigned char>().swap(chunk_);
        if (crc_ != expected_) return fail(State::failed, "the package's CRC-32 differs from the one it is given with", 0);
        return State::running;
    }
    if (stream_ == index.streamCount()) return State::passed;
    const package::Entry& entry = index.stream(stream_);
    if (!entry.isDelta() || entry.takesFull) {
        ++stream_;
        return State::running;
    }
    // Where validation to the whole depth names a stream's fault: the delta payload's start.
    // A large stream spans calls, a piece of its new bytes at a time.
    // An entry of a group: its payload is in the group's decoded bytes, its faults the group's.
    if (!decoding_) {
        if (const char* fault = decoder_.begin(index.bytes(entry, bytes), entry.deltaStart(), entry.deltaSize(),
                                               entry.copyBound(), entry.newSize))
            return fail(State::failed, fault, entry.placeOf(entry.deltaStart()));
        decoding_ = true;
    }
    bool done = false;
    if (const char* fault = decoder_.more(piece, done)) return fail(State::failed, fault, entry.placeOf(entry.deltaStart()));
    spent += piece;
    if (done) {
        decoding_ = false;
        ++stream_;
    }
    return State::running;
}
