// A package file or an installer's package, read with plain reads at its offset in the file.
#include "cli/package_file.h"

// Finds the package once on opening and afterwards turns offsets within the package into offsets
// in the file. Opening must succeed before any read, as it sets the place that reads rely on.
bool PackageFile::open(const std::string& path, std::string& error) {
    readError_.clear();
    damaged_ = false;
    if (!file_.open(path, error)) return false;
    const FileReader whole = [this](std::uint64_t offset, unsigned char* out, std::size_t length) {
        // Comparing with the remaining bytes avoids adding offset and length, a sum that could
        // overflow.
        return offset <= file_.size() && length <= file_.size() - offset && file_.read(offset, out, length, readError_);
    };
    if (!locatePackage(whole, file_.size(), where_, installer_, error)) {
        if (!readError_.empty()) error += " (" + readError_ + ")";
        damaged_ = true;
        return false;
    }
    return true;
}

bool PackageFile::read(std::uint64_t offset, unsigned char* out, std::size_t length) {
    return read(offset, out, length, readError_);
}

bool PackageFile::read(std::uint64_t offset, unsigned char* out, std::size_t length, std::string& error) const {
    // Keeps reads inside the package, even where the installer file goes on after it.
    if (offset > where_.size || length > where_.size - offset) return false;
    return file_.read(where_.offset + offset, out, length, error);
}
