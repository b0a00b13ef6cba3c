// The package header's texts as given on the command line: the title (UTF-8, stored as
// Windows-1251), the registry key and the value name, checked against what their buffers hold.
#pragma once

#include <string>

namespace header_texts {

// Each returns an empty text when the value is accepted (and, for the title, `stored` holds
// its Windows-1251 bytes), else why it is refused.
std::string encodeTitle(const std::string& utf8, std::string& stored);
std::string checkRegistryKey(const std::string& key);
std::string checkRegistryValue(const std::string& value);

}  // namespace header_texts
