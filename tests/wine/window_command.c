/* What the test display has no window manager for: window_command.exe minimize|restore|state
   on the installer's main window (class "Orvandel"); state prints "iconic" or "shown". */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    HWND window = FindWindowA("Orvandel", NULL);
    if (argc != 2 || !window) {
        fprintf(stderr, "window_command: %s\n", window ? "usage: minimize|restore|state" : "no installer window");
        return 2;
    }
    if (!strcmp(argv[1], "minimize")) ShowWindow(window, SW_MINIMIZE);
    else if (!strcmp(argv[1], "restore")) ShowWindow(window, SW_RESTORE);
    printf("%s\n", IsIconic(window) ? "iconic" : "shown");
    return 0;
}
