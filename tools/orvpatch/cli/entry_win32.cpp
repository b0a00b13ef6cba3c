// The entry point on Windows: wide arguments, so that any name reaches the commands, in
// UTF-8 as on Linux; the console bridge around the run.
#include <cstdio>
#include <string>
#include <vector>

#include "os/console_win32.h"
#include "os/exit_codes.h"
#include "cli/orvpatch_main.h"
#include "os/wide_path_win32.h"
#include "os/terminal.h"

int wmain(int argc, wchar_t** argv) {
    console::start();
    std::vector<std::string> arguments(static_cast<std::size_t>(argc));
    std::vector<char*> pointers;
    for (int i = 0; i < argc; ++i) {
        std::wstring given = argv[i];
        if (!wide::toUtf8(given.data(), given.size(), arguments[static_cast<std::size_t>(i)])) {
            terminal::print(stderr, "orvpatch: argument %d is not valid Unicode (a lone surrogate)\n", i);
            console::finish();
            return kExitUsage;
        }
    }
    for (std::string& argument : arguments) pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    const int code = orvpatchMain(argc, pointers.data());
    console::finish();
    return code;
}
