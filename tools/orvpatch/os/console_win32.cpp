// Console bridge: pipes in place of console streams, threads converting UTF-8 <-> UTF-16.
#include "os/console_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "os/wide_path_win32.h"

namespace console {

namespace {

HANDLE consoleOf[3] = {nullptr, nullptr, nullptr};
HANDLE writerThread = nullptr;
HANDLE writerEnd = nullptr;  // the pipe's read end, drained by the writer thread

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The length of the longest prefix of `bytes` that ends on a whole UTF-8 sequence.
std::size_t wholeSequences(const std::string& bytes) {
    std::size_t at = bytes.size();
    std::size_t back = 0;
    while (at > 0 && back < 4) {
        const unsigned char c = static_cast<unsigned char>(bytes[at - 1]);
        ++back;
        if ((c & 0xC0) != 0x80) {
            const std::size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            return back >= need ? bytes.size() : at - 1;
        }
        --at;
    }
    return bytes.size();  // not UTF-8 at its end: shown as it is
}

// The progress bar erases the rest of its line with ESC [ K. Not every console takes the
// sequence (Wine's and Windows' before 10 show it as it is), so the bridge does the erasing.
const char kEraseLine[] = "\x1b[K";
const std::size_t kEraseLineSize = sizeof kEraseLine - 1;

// How much of `bytes` can be shown now: whole UTF-8 sequences, no half of ESC [ K.
std::size_t showable(const std::string& bytes) {
    const std::size_t whole = wholeSequences(bytes);
    for (std::size_t part = kEraseLineSize - 1; part > 0; --part)
        if (whole >= part && bytes.compare(whole - part, part, kEraseLine, part) == 0) return whole - part;
    return whole;
}

void eraseRestOfLine(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info) || info.dwCursorPosition.X >= info.dwSize.X) return;
    const DWORD count = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen, L' ', count, info.dwCursorPosition, &done);
    FillConsoleOutputAttribute(screen, info.wAttributes, count, info.dwCursorPosition, &done);
}

void write(HANDLE screen, const std::string& utf8) {
    if (utf8.empty()) return;
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (length <= 0) return;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &text[0], length);
    const wchar_t* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD asked = left > 8192 ? 8192 : static_cast<DWORD>(left);
        if (!WriteConsoleW(screen, at, asked, &written, nullptr) || written == 0) return;
        at += written;
        left -= written;
    }
}

void show(HANDLE screen, const std::string& utf8) {
    std::size_t from = 0;
    std::size_t erase = 0;
    while ((erase = utf8.find(kEraseLine, from)) != std::string::npos) {
        write(screen, utf8.substr(from, erase - from));
        eraseRestOfLine(screen);
        from = erase + kEraseLineSize;
    }
    write(screen, utf8.substr(from));
}

// A NUL never belongs to the text: readLine puts one after what was written before its
// question, and the writer tells it once everything up to there is on the screen.
HANDLE drained = nullptr;

DWORD WINAPI carryOutput(void* screen) {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(writerEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        std::size_t mark = 0;
        while ((mark = pending.find('\0')) != std::string::npos) {
            show(static_cast<HANDLE>(screen), pending.substr(0, mark));
            pending.erase(0, mark + 1);
            SetEvent(drained);
        }
        const std::size_t whole = showable(pending);
        show(static_cast<HANDLE>(screen), pending.substr(0, whole));
        pending.erase(0, whole);
    }
    show(static_cast<HANDLE>(screen), pending);
    return 0;
}

bool inputEnded = false;

// Puts a new pipe end in place of the C library's descriptor `fd`.
bool replaceDescriptor(int fd, HANDLE end, int flags) {
    const int opened = _open_osfhandle(reinterpret_cast<std::intptr_t>(end), flags | _O_BINARY);
    if (opened < 0) return false;
    const bool ok = _dup2(opened, fd) == 0;
    _close(opened);
    return ok;
}

}  // namespace

void start() {
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE handle = GetStdHandle(ids[fd]);
        // A handle of our own: putting a pipe in place of the descriptor closes the old one.
        HANDLE own = nullptr;
        if (isConsole(handle) &&
            DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
            consoleOf[fd] = own;
    }
    // Output: one pipe for stdout and stderr together, so that their order is kept.
    const HANDLE screen = consoleOf[1] ? consoleOf[1] : consoleOf[2];
    if (screen) {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (CreatePipe(&read, &write, nullptr, 0)) {
            writerEnd = read;
            bool ok = true;
            for (int fd = 1; fd <= 2; ++fd) {
                if (!consoleOf[fd]) continue;
                HANDLE copy = nullptr;
                ok = ok && DuplicateHandle(GetCurrentProcess(), write, GetCurrentProcess(), &copy, 0, FALSE,
                                           DUPLICATE_SAME_ACCESS) &&
                     replaceDescriptor(fd, copy, _O_WRONLY);
            }
            CloseHandle(write);
            drained = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            ok = ok && drained != nullptr;
            if (ok) {
                if (consoleOf[1]) std::setvbuf(stdout, nullptr, _IONBF, 0);
                if (consoleOf[2]) std::setvbuf(stderr, nullptr, _IONBF, 0);
                writerThread = CreateThread(nullptr, 0, carryOutput, screen, 0, nullptr);
            }
            if (!ok || !writerThread) {
                // Whatever went wrong, the text still reaches the console, as bytes.
                for (int fd = 1; fd <= 2; ++fd) {
                    if (!consoleOf[fd]) continue;
                    HANDLE copy = nullptr;
                    DuplicateHandle(GetCurrentProcess(), consoleOf[fd], GetCurrentProcess(), &copy, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS);
                    replaceDescriptor(fd, copy, _O_WRONLY);
                }
                SetConsoleOutputCP(CP_UTF8);
                DWORD mode = 0;
                if (GetConsoleMode(screen, &mode)) SetConsoleMode(screen, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
                CloseHandle(writerEnd);
                writerEnd = nullptr;
            }
        }
    }
    // The keyboard is read only when a question asks (readLine); reading ahead would echo
    // the typing wherever the cursor stood then, over the question.
}

void finish() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (!writerThread) return;
    // The writer sees the end of its pipe once every descriptor on it is closed.
    for (int fd = 1; fd <= 2; ++fd)
        if (consoleOf[fd]) _close(fd);
    WaitForSingleObject(writerThread, 5000);
    CloseHandle(writerThread);
    writerThread = nullptr;
}

bool readLine(std::string& line) {
    line.clear();
    std::fflush(stdout);
    std::fflush(stderr);
    if (writerThread) {
        const int fd = consoleOf[2] ? 2 : 1;
        if (_write(fd, "", 1) == 1) WaitForSingleObject(drained, 5000);
    }
    if (inputEnded || !consoleOf[0]) return false;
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

bool wasConsole(int fd) { return fd >= 0 && fd < 3 && consoleOf[fd] != nullptr; }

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
