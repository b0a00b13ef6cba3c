// The package header's texts as given on the command line: the title (UTF-8, stored as
// Windows-1251), the registry key and the value name, checked against what their buffers hold.
#pragma once

#include <cstddef>
#include <string>

namespace header_texts {

// The headline is one line of Impact at 37 pixels, centred in the 640-pixel window; its
// characters average about 15 pixels, so about this many show.
constexpr std::size_t kTitleCharactersShown = 40;

// Each returns an empty text when the value is accepted (and, for the title, `stored` holds
// its Windows-1251 bytes), else why it is refused.
std::string encodeTitle(const std::string& utf8, std::string& stored);
// Empty, or a warning when the stored title is longer than the window's headline shows.
std::string titleWidthWarning(const std::string& stored);
// A key given with its root: HKEY_LOCAL_MACHINE\ or HKLM\ (any case) is removed from `key`
// and `note` says so; any other root is refused (the installer reads only that one).
std::string stripRegistryRoot(std::string& key, std::string& note);
std::string checkRegistryKey(const std::string& key);
std::string checkRegistryValue(const std::string& value);

}  // namespace header_texts
