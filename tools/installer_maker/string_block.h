// A string table block: the 16 counted UTF-16 strings of one RT_STRING resource.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rsrc {

constexpr std::size_t kStringsPerBlock = 16;
using StringBlock = std::array<std::u16string, kStringsPerBlock>;

// String id n lives in block n / 16 + 1 at index n % 16.
inline std::uint32_t blockOfString(std::uint32_t id) { return id / 16 + 1; }
inline std::size_t indexInBlock(std::uint32_t id) { return id % kStringsPerBlock; }

// Throws InstallerError when the block ends inside one of its strings.
StringBlock decodeStringBlock(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> encodeStringBlock(const StringBlock& block);

}  // namespace rsrc
