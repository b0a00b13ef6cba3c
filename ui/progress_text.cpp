// ProgressText: the fewest characters taken from the path's middle for the line to fit,
// found by halving (each shorter candidate keeps a part of the previous one's characters, so
// its width never grows).
#include "progress_text.h"

#include <cstddef>

namespace {

// The program's own texts shorten with three dots ("%s...:"), which every font and code page
// draws.
const char kDots[] = "...";

// The smallest n in [low, high] for which `fits(n)` holds, `high` when none does below it.
std::size_t Smallest(std::size_t low, std::size_t high, const std::function<bool(std::size_t)>& fits) {
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (fits(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

}  // namespace

std::string ProgressText(const std::string& label, const std::string& path, const std::string& tail,
                         const std::function<bool(const std::string&)>& fits) {
    const std::string whole = label + path + tail;
    if (fits(whole)) return whole;
    // The folders, up to and with the backslash before the file's own name.
    const std::size_t slash = path.rfind('\\');
    const std::size_t folders = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(folders);
    const auto withoutMiddle = [&](std::size_t removed) {
        const std::size_t kept = folders - removed;
        const std::size_t head = (kept + 1) / 2;
        return label + path.substr(0, head) + kDots + path.substr(folders - (kept - head), kept - head) + name + tail;
    };
    if (folders > 0 && fits(withoutMiddle(folders))) {
        return withoutMiddle(Smallest(1, folders, [&](std::size_t removed) { return fits(withoutMiddle(removed)); }));
    }
    const auto nameEnd = [&](std::size_t dropped) { return label + kDots + name.substr(dropped) + tail; };
    return nameEnd(Smallest(0, name.size(), [&](std::size_t dropped) { return fits(nameEnd(dropped)); }));
}
