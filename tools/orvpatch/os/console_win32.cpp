// The console: WriteConsoleW and ReadConsoleW for console streams, code page conversion for
// piped answers.
#include "os/console_win32.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "format/win1251.h"
#include "os/wide_path_win32.h"

namespace console {

namespace {

HANDLE consoleOf[3] = {nullptr, nullptr, nullptr};
std::string cutSequence[3];  // the start of a UTF-8 sequence whose rest comes in the next write
bool inputEnded = false;

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The length of the longest prefix of `bytes` that ends on a whole UTF-8 sequence.
std::size_t wholeSequences(const std::string& bytes) {
    std::size_t at = bytes.size();
    for (std::size_t back = 1; at > 0 && back <= 4; ++back, --at) {
        const unsigned char c = static_cast<unsigned char>(bytes[at - 1]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return back >= need ? bytes.size() : at - 1;
    }
    return bytes.size();  // not UTF-8 at its end: shown as it is
}

// The progress bar erases the rest of its line with ESC [ K. Not every console takes the
// sequence (Wine's and Windows' before 10 show it as it is), so the writer does the erasing.
const char kEraseLine[] = "\x1b[K";
const std::size_t kEraseLineSize = sizeof kEraseLine - 1;

void eraseRestOfLine(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info) || info.dwCursorPosition.X >= info.dwSize.X) return;
    const DWORD count = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen, L' ', count, info.dwCursorPosition, &done);
    FillConsoleOutputAttribute(screen, info.wAttributes, count, info.dwCursorPosition, &done);
}

bool writeWide(HANDLE screen, const std::string& utf8) {
    if (utf8.empty()) return true;
    // Bytes that are no UTF-8 show as U+FFFD rather than nothing.
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0) return false;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &text[0], length);
    const wchar_t* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD asked = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (!WriteConsoleW(screen, at, asked, &written, nullptr) || written == 0) return false;
        at += written;
        left -= written;
    }
    return true;
}

// std::cout and std::cerr (the installer command's streams) on a console.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(int fd) : fd_(fd) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        return write(fd_, std::string(1, static_cast<char>(c))) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        return write(fd_, std::string(text, static_cast<std::size_t>(size))) ? size : 0;
    }

private:
    int fd_;
};

}  // namespace

void start() {
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE handle = GetStdHandle(ids[fd]);
        if (isConsole(handle)) consoleOf[fd] = handle;
    }
    static ConsoleBuffer out(1);
    static ConsoleBuffer err(2);
    if (consoleOf[1]) std::cout.rdbuf(&out);
    if (consoleOf[2]) std::cerr.rdbuf(&err);
}

void finish() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

bool wasConsole(int fd) { return fd >= 0 && fd < 3 && consoleOf[fd] != nullptr; }

bool write(int fd, const std::string& utf8) {
    if (fd < 1 || fd > 2 || !consoleOf[fd]) return false;
    std::string text = cutSequence[fd] + utf8;
    const std::size_t whole = wholeSequences(text);
    cutSequence[fd] = text.substr(whole);
    text.resize(whole);
    bool ok = true;
    std::size_t from = 0;
    for (std::size_t erase = text.find(kEraseLine); erase != std::string::npos;
         erase = text.find(kEraseLine, from)) {
        ok = writeWide(consoleOf[fd], text.substr(from, erase - from)) && ok;
        eraseRestOfLine(consoleOf[fd]);
        from = erase + kEraseLineSize;
    }
    return writeWide(consoleOf[fd], text.substr(from)) && ok;
}

bool readLine(std::string& line) {
    line.clear();
    if (inputEnded || !consoleOf[0]) return false;
    // Keys typed while the program worked (an Enter during a long verification) answer
    // nothing: the answer is what is typed once the question is on the screen.
    FlushConsoleInputBuffer(consoleOf[0]);
    std::wstring text;
    wchar_t chunk[256];
    DWORD got = 0;
    // A long line comes in several reads; the console ends each line with CR LF.
    while (text.empty() || text.back() != L'\n') {
        if (!ReadConsoleW(consoleOf[0], chunk, 256, &got, nullptr) || got == 0) {
            inputEnded = true;
            break;
        }
        text.append(chunk, got);
    }
    // Ctrl+Z at the start of a line ends the input, as the console's own programs take it.
    if (!text.empty() && text[0] == L'\x1A') {
        inputEnded = true;
        return false;
    }
    if (text.empty()) return false;
    std::wstring bare;
    for (const wchar_t c : text)
        if (c != L'\r' && c != L'\n') bare.push_back(c);
    line = wide::toUtf8(bare);
    return true;
}

std::string fromInputCodePage(const std::string& bytes) {
    std::uint32_t c = 0;
    bool utf8 = true;
    for (std::size_t at = 0; at < bytes.size() && utf8;) utf8 = win1251::decodeUtf8(bytes, at, c);
    if (utf8) return bytes;
    // No console at all: the system's OEM code page, which cmd's own would have.
    const UINT page = GetConsoleCP() != 0 ? GetConsoleCP() : GetOEMCP();
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return bytes;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, bytes.data(), size, &text[0], length);
    return wide::toUtf8(text);
}

unsigned columns() {
    for (const int fd : {2, 1}) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (consoleOf[fd] && GetConsoleScreenBufferInfo(consoleOf[fd], &info)) {
            const int width = info.srWindow.Right - info.srWindow.Left + 1;
            if (width > 0) return static_cast<unsigned>(width);
        }
    }
    return 0;
}

}  // namespace console
