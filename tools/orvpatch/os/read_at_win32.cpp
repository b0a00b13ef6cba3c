// Positioned reads with ReadFile at an offset, at most 1 GiB a call.
#include "os/read_at.h"

#include <windows.h>

#include "os/wide_path_win32.h"

ReadAt readAt(std::intptr_t handle, std::uint64_t offset, unsigned char* out, std::size_t length, std::string& why) {
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD asked = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
        DWORD got = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle), out, asked, &got, &at)) {
            const DWORD code = GetLastError();
            if (code != ERROR_HANDLE_EOF) {
                why = wide::errorText(code);
                return ReadAt::failed;
            }
            got = 0;
        }
        if (got == 0) return ReadAt::ended;
        out += got;
        offset += got;
        length -= got;
    }
    return ReadAt::done;
}
