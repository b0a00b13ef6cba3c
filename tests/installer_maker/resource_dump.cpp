// The test stub's program: looks its resources and package up the way the installer does and
// writes each to a file in the current folder, so that a test run under Wine can compare them.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "format/package_place.h"

namespace {

// Looks up resources through the Windows API, reads the package from the program's own file on
// disk, and passes the bytes to one helper that writes them out. Each step reports success as a
// bool, and main gathers these into the exit code, 0 or 1. A failed step does not stop the later
// ones, so one run shows as much as it can.
bool save(const char* path, const void* bytes, unsigned long size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // Closing comes first so that the file is closed even after a short write. Its result counts
    // because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

bool saveResource(const char* path, const char* type, const char* name) {
    // The API takes the name before the type, the reverse of this function's parameters. A null
    // from any step carries through to the check below.
    HRSRC found = FindResourceA(nullptr, name, type);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        std::printf("missing %s\n", path);
        return false;
    }
    return save(path, bytes, SizeofResource(nullptr, found));
}

// The package follows the image, where its place resource says.
bool savePackage(const char* path) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(package::kPlaceResourceId), "DATA");
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
    package::Place place{};
    // Decoding is skipped when the resource is absent, and place is used below only after it
    // succeeded.
    if (bytes == nullptr || !package::decodePlace(bytes, SizeofResource(nullptr, found), place)) {
        std::printf("missing package place\n");
        return false;
    }
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    // On truncation the returned length equals the buffer size, so a length below it means a whole
    // path; 0 means failure.
    std::FILE* file = length > 0 && length < sizeof self ? std::fopen(self, "rb") : nullptr;
    std::vector<unsigned char> content(place.size);
    // The package lies after the image, where the loader maps no section, so it has to be read
    // from the file.
    const bool read = file != nullptr && _fseeki64(file, static_cast<long long>(place.offset), SEEK_SET) == 0 &&
                      std::fread(content.data(), 1, content.size(), file) == content.size();
    if (file != nullptr) std::fclose(file);
    if (!read) {
        std::printf("package not readable\n");
        return false;
    }
    return save(path, content.data(), place.size);
}

bool saveString(const char* path, unsigned id) {
    char text[512];
    const int length = LoadStringA(nullptr, id, text, sizeof text);
    // The length leaves out the terminating null, so the file holds the text alone. A missing
    // string gives length 0 and so an empty file.
    return save(path, text, static_cast<unsigned long>(length));
}

}  // namespace

int main() {
    bool ok = savePackage("package.out");
    // The call stands before "&& ok" so that it runs even after an earlier failure. Type 2 is a
    // bitmap; type 14 below is an icon group.
    ok = saveResource("bitmap.out", MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(2)) && ok;
    ok = saveResource("icon.out", MAKEINTRESOURCEA(14), "IDI_APPLICATION") && ok;
    ok = saveString("credit.out", 1) && ok;
    ok = saveString("kept.out", 2) && ok;
    // Raw bytes can match and still not be a usable bitmap, so Windows is asked to build one. The
    // module handle is needed because a null instance selects the system's own bitmaps.
    HBITMAP picture = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(2));
    BITMAP info{};
    if (picture == nullptr || GetObjectA(picture, sizeof info, &info) == 0) {
        std::printf("LoadBitmapA failed\n");
        ok = false;
    } else {
        std::printf("bitmap %ldx%ld\n", info.bmWidth, info.bmHeight);
    }
    std::printf(ok ? "resources ok\n" : "resources missing\n");
    return ok ? 0 : 1;
}
