// The scratch game folder's fixed content.
#include "scratch_game.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "format/win1251.h"

namespace scratch_game {

namespace {

// The result depends only on size and seed, so separate programs get identical bytes. The i / 97
// term keeps the sequence from simply repeating every 256 bytes: with seed 3, byte 97 is 3 + 1261
// + 1 = 1265, stored as 241.
std::vector<unsigned char> pattern(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 13 + i / 97);
    return bytes;
}

std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// Seed packages carry sizes and CRCs computed from this content, so after a change here they must
// be made again.
std::vector<File> files() {
    return {
        {"\\readme.txt", text("Quorvel: the game. Version 1.0.\r\nThanks for playing.\r\n")},
        {"\\empty.dat", {}},
        {"\\data\\table.bin", pattern(1500, 3)},
        {"\\data\\sub dir\\level.map", pattern(700, 91)},
    };
}

std::vector<std::string> folders() { return {"\\data", "\\data\\sub dir", "\\data\\folder"}; }

// Only characters after root are converted, so a backslash in root itself survives: "/tmp/g" with
// "\\data\\sub dir" gives "/tmp/g/data/sub dir".
std::string pathOf(const std::string& root, const std::string& name) {
    // Where the platform layer puts a stored name: Windows-1251 read as UTF-8, slashes.
    std::string path = root + win1251::toUtf8(name);
    for (std::size_t i = root.size(); i < path.size(); ++i)
        if (path[i] == '\\') path[i] = '/';
    return path;
}

void populate(const std::string& root) {
    // create_directory makes one level only, and ofstream makes no folders, hence parents first
    // and files last.
    for (const std::string& folder : folders()) std::filesystem::create_directory(pathOf(root, folder));
    for (const File& file : files()) {
        std::ofstream out(pathOf(root, file.name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.content.data()), static_cast<std::streamsize>(file.content.size()));
        if (!out) std::fprintf(stderr, "cannot write %s\n", pathOf(root, file.name).c_str());
    }
}

}  // namespace scratch_game
