// PackageBytes: a package file the builder wrote (or merges) read back with plain reads, for
// the validator; a failed read is the validator's verdict.
#pragma once

#include <string>

#include "format/byte_source.h"
#include "os/input_file.h"

class PackageBytes final : public package::ByteSource {
public:
    explicit PackageBytes(InputFile& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    bool read(std::uint64_t offset, unsigned char* out, std::size_t length) override {
        std::string ignored;
        return offset <= file_.size() && length <= file_.size() - offset && file_.read(offset, out, length, ignored);
    }

private:
    InputFile& file_;
};
