// An input file's reads at an offset, on either system through read_at.
#include "os/input_file.h"

#include "os/read_at.h"

bool InputFile::read(std::uint64_t offset, unsigned char* out, std::size_t length, std::string& error) const {
    std::string why;
    switch (readAt(handle_, offset, out, length, why)) {
    case ReadAt::done: return true;
    case ReadAt::ended: error = "the file shrank while it was being read"; return false;
    case ReadAt::failed: error = "cannot be read: " + why; return false;
    }
    return false;
}
