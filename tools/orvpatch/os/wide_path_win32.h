// UTF-8 and the wide Win32 API: conversions, paths of any length, and system errors in words.
#pragma once

#include <windows.h>

#include <string>

namespace wide {

// False when `utf8` is not valid UTF-8.
bool fromUtf8(const std::string& utf8, std::wstring& out);
// False when `text` holds a lone surrogate, which UTF-8 cannot carry.
bool toUtf8(const wchar_t* text, std::size_t length, std::string& out);
std::string toUtf8(const std::wstring& text);

// `path` (UTF-8, '/' or '\' between names, relative or absolute) as a full path with the
// "\\?\" prefix, so that neither its length nor a device-like name limits it. Empty when
// `path` is not valid UTF-8 or cannot be made absolute.
std::wstring longPath(const std::string& path);

// The system's text for a GetLastError() code, in UTF-8, without the closing full stop.
std::string errorText(DWORD code);

}  // namespace wide
