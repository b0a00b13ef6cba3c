// UTF-8 <-> UTF-16 with MultiByteToWideChar/WideCharToMultiByte, and long full paths.
#include "os/wide_path_win32.h"

namespace wide {

// Converts between UTF-8 and UTF-16 and builds absolute paths free of the usual length limit. Each
// conversion calls the system twice, first to measure and then to fill a buffer of exactly that
// size. The strict forms return false on malformed text, which longPath() passes on as an empty
// string, so its callers must check for that before using the path.
bool fromUtf8(const std::string& utf8, std::wstring& out) {
    out.clear();
    // The system call reports a length of zero as an error, so empty text is answered here as a
    // success.
    if (utf8.empty()) return true;
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) return false;
    out.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &out[0], length) == length;
}

bool toUtf8(const wchar_t* text, std::size_t length, std::string& out) {
    out.clear();
    if (length == 0) return true;
    const int size = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    out.resize(static_cast<std::size_t>(bytes));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, size, &out[0], bytes, nullptr, nullptr) == bytes;
}

std::string toUtf8(const std::wstring& text) {
    std::string out;
    if (!toUtf8(text.data(), text.size(), out)) {
        // Only a name read from the system can hold a lone surrogate; shown replaced.
        const int size = static_cast<int>(text.size());
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
        out.assign(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '?');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &out[0], bytes, nullptr, nullptr);
    }
    return out;
}

// The path is made absolute before the prefix goes on, because Windows does not resolve "." and
// ".." or turn "/" into "\" in a prefixed path.
std::wstring longPath(const std::string& path) {
    std::wstring given;
    if (path.empty() || !fromUtf8(path, given)) return std::wstring();
    // Already in the form that the system takes as it stands.
    if (given.compare(0, 4, L"\\\\?\\") == 0) return given;
    DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
    // The measuring call counts the terminating null, a successful filling call does not. A result
    // that is not smaller than the buffer means the full path grew in between, as when another
    // thread changes the current folder.
    if (size == 0 || size >= full.size()) return std::wstring();
    full.resize(size);
    if (full.compare(0, 4, L"\\\\.\\") == 0) return full;  // a device the user named as such
    // "\\server\share\f" becomes "\\?\UNC\server\share\f", while "C:\a" becomes "\\?\C:\a".
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 && text ? std::wstring(text, length) : std::wstring();
    if (text) LocalFree(text);
    // System messages usually end in a full stop and a line break, which would split the sentence
    // they are put into.
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' ||
                              words.back() == L'.'))
        words.pop_back();
    if (words.empty()) return "system error " + std::to_string(code);
    return toUtf8(words);
}

}  // namespace wide
