/* What the test display has no window manager for: window_command.exe minimize|restore|state
   on the installer's main window (class "Orvandel"); state prints "iconic" or "shown".
   window_command.exe progress|folder prints that edit box's whole text in UTF-8 (the progress
   line lies above the folder box). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* The main window's edit box nearest the top (progress) or the bottom (folder). */
static HWND EditBox(HWND window, int lowest) {
    HWND found = NULL, child = NULL;
    LONG foundTop = 0;
    while ((child = FindWindowExA(window, child, "Edit", NULL)) != NULL) {
        RECT place;
        GetWindowRect(child, &place);
        if (!found || (lowest ? place.top > foundTop : place.top < foundTop)) {
            found = child;
            foundTop = place.top;
        }
    }
    return found;
}

static int PrintText(HWND box) {
    static wchar_t wide[4096];
    static char utf8[16384];
    int length;
    if (!box) {
        fprintf(stderr, "window_command: no such edit box\n");
        return 2;
    }
    SendMessageW(box, WM_GETTEXT, sizeof wide / sizeof wide[0], (LPARAM)wide);
    length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL);
    if (length > 0) fwrite(utf8, 1, (size_t)(length - 1), stdout);
    printf("\n");
    return 0;
}

int main(int argc, char** argv) {
    HWND window = FindWindowA("Orvandel", NULL);
    if (argc != 2 || !window) {
        fprintf(stderr, "window_command: %s\n",
                window ? "usage: minimize|restore|state|progress|folder" : "no installer window");
        return 2;
    }
    if (!strcmp(argv[1], "progress")) return PrintText(EditBox(window, 0));
    if (!strcmp(argv[1], "folder")) return PrintText(EditBox(window, 1));
    if (!strcmp(argv[1], "minimize")) ShowWindow(window, SW_MINIMIZE);
    else if (!strcmp(argv[1], "restore")) ShowWindow(window, SW_RESTORE);
    printf("%s\n", IsIconic(window) ? "iconic" : "shown");
    return 0;
}
