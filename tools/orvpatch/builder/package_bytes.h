// The end of every package the builder writes: its entry count set, the file flushed, read
// back and validated, and only then put under its name (sealPackage); PackageBytes is the
// read-back seen by the validator.
#pragma once

#include <cstdint>
#include <string>

#include "format/byte_source.h"
#include "os/atomic_output_file.h"
#include "os/input_file.h"

class PackageBytes final : public package::ByteSource {
public:
    explicit PackageBytes(InputFile& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override {
        std::string ignored;  // a failed read is the validator's verdict
        return offset <= file_.size() && length <= file_.size() - offset && file_.read(offset, out, length, ignored);
    }

private:
    InputFile& file_;
};

// Writes `entries` into the header of the package in `out`, finishes it, validates what was
// written and commits it; `packageBytes` is its size. `output` names it in errors (-o OUTPUT).
bool sealPackage(AtomicOutputFile& out, std::uint32_t entries, const std::string& output, std::uint64_t& packageBytes,
                 std::string& error);
