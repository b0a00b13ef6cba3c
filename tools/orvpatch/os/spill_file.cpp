// A spill file's reads at an offset, on either system through read_at.
#include "os/spill_file.h"

#include "os/read_at.h"

bool SpillFile::read(std::uint64_t offset, unsigned char* out, std::size_t length, std::string& error) const {
    std::string why;
    switch (readAt(handle_, offset, out, length, why)) {
    case ReadAt::done: return true;
    case ReadAt::ended: error = "cannot read a temporary file back: it is shorter"; return false;
    case ReadAt::failed: error = "cannot read a temporary file back: " + why; return false;
    }
    return false;
}
