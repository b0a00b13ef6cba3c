// Finds a package's names in a game folder without regard to letter case, as Windows does:
// a game installed under Wine or copied from Windows may spell a file `Game.EXE` where the
// package says `game.exe`.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class NameCase {
public:
    // `folder` is the game folder's path in UTF-8.
    explicit NameCase(std::string folder) : folder_(std::move(folder)) {}

    // `name` is an entry name in Windows-1251 ("\dir\file"). Each component that does not
    // exist as spelt but exists once in another letter case is given that spelling, in
    // place (the length stays: Windows-1251 case pairs are single bytes). True when changed.
    bool resolve(char* name, std::size_t length);

private:
    // The names in `dir` (UTF-8 path) that Windows-1251 can spell, read once per folder.
    const std::vector<std::string>& namesIn(const std::string& dir);

    std::string folder_;
    std::map<std::string, std::vector<std::string>> listings_;
};
