/* hold_file.exe FILE READY: holds FILE open as a running game holds its data, for reading, with
   read and write sharing but no delete sharing (so it cannot be renamed over or removed); writes
   the file READY once it holds it, then waits until it is ended. */
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv) {
    HANDLE held, ready;
    if (argc != 3) {
        fprintf(stderr, "usage: hold_file FILE READY\n");
        return 2;
    }
    held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_file: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    ready = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    Sleep(INFINITE);
    return 0;
}
