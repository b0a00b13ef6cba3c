// The test stub's program: looks its resources up the way the installer does and writes
// each to a file in the current folder, so that a test run under Wine can compare them.
#include <windows.h>

#include <cstdio>

namespace {

bool save(const char* path, const void* bytes, unsigned long size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool saveResource(const char* path, const char* type, const char* name) {
    HRSRC found = FindResourceA(nullptr, name, type);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        std::printf("missing %s\n", path);
        return false;
    }
    return save(path, bytes, SizeofResource(nullptr, found));
}

bool saveString(const char* path, unsigned id) {
    char text[512];
    const int length = LoadStringA(nullptr, id, text, sizeof text);
    return save(path, text, static_cast<unsigned long>(length));
}

}  // namespace

int main() {
    bool ok = saveResource("package.out", "DATA", MAKEINTRESOURCEA(3));
    ok = saveResource("bitmap.out", MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(2)) && ok;
    ok = saveResource("icon.out", MAKEINTRESOURCEA(14), "IDI_APPLICATION") && ok;
    ok = saveString("credit.out", 1) && ok;
    ok = saveString("kept.out", 2) && ok;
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
